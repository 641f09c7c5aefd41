// Tailwind's base styles give every ::before and ::after box sizing, a border
// and an empty content property. No page draws a pseudo-element, yet in
// WebKit a rule naming them makes every element resolve the styles of both,
// which doubled the style work of every row a long list draws.
const withoutPseudoElementDefaults = {
  postcssPlugin: "without-pseudo-element-defaults",
  OnceExit(root) {
    root.walkRules((rule) => {
      const kept = rule.selectors.filter((selector) => !/^::?(before|after)$/.test(selector.trim()));
      if (kept.length === rule.selectors.length) return;
      if (kept.length === 0) rule.remove();
      else rule.selectors = kept;
    });
  },
};

module.exports = { plugins: [require("tailwindcss"), withoutPseudoElementDefaults] };
