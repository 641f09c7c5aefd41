// Which category merchant rules give a transaction. A rule names a category
// of one month, but stands for that category's name within its group: in
// another month it gives that month's category of the same name in the group
// of the same name, and nothing when the month has none.
//
// Matching is plain text: a rule matches when the transaction's text holds
// its trimmed pattern, whatever the letter case. The longest pattern wins,
// then the newest rule; the winner decides alone, so a winner without a
// category in the month leaves the transaction as it is.

/** The text rules look at: the merchant name, or the name when there is none. */
export function ruleText(transaction) {
  return String(transaction.merchant_name || transaction.name || "");
}

/** The trimmed pattern a rule matches with; empty for a pattern that matches nothing. */
export function cleanPattern(pattern) {
  return String(pattern ?? "").trim();
}

/** The key a category is known by across months: its group's name and its own name. */
export function categoryKey({ name, group_name: groupName, category_group_id: groupId }) {
  if (name === null || name === undefined) return null;
  // A category whose group row is gone is known by the group id it still names.
  const group = groupName === null || groupName === undefined ? `#${groupId}` : `=${groupName}`;
  return `${group}\u0000${name}`;
}

/** The key of the category a rule row (as MerchantRule.all gives it) names; null when it is gone. */
export function ruleCategoryKey(rule) {
  return categoryKey({ ...rule, name: rule.category_name });
}

export class RuleBook {
  /**
   * `rules` are rows as MerchantRule.all gives them: `id`, `pattern` and
   * their category's `category_name`, `group_name` and `category_group_id`
   * (null when the category is gone).
   */
  constructor(rules) {
    this.rules = rules
      .map((rule) => ({
        id: Number(rule.id),
        needle: cleanPattern(rule.pattern).toLowerCase(),
        key: ruleCategoryKey(rule),
      }))
      .filter((rule) => rule.needle !== "")
      .sort((a, b) => b.needle.length - a.needle.length || b.id - a.id);
    this.winners = new Map();
    this.months = new Map();
  }

  get isEmpty() {
    return this.rules.length === 0;
  }

  /** The rule that decides for `text`, or null. */
  winner(text) {
    const haystack = String(text ?? "").toLowerCase();
    let rule = this.winners.get(haystack);
    if (rule === undefined) {
      rule = this.rules.find(({ needle }) => haystack.includes(needle)) ?? null;
      this.winners.set(haystack, rule);
    }
    return rule;
  }

  /** The month keys (YYYY-MM) among `monthKeys` whose categories are not known yet. */
  missingMonths(monthKeys) {
    return [...new Set(monthKeys)].filter((month) => !this.months.has(month));
  }

  /**
   * Learns the categories of one month (rows as `categoryKey` takes them,
   * with `id`); of two with the same key the first listed counts.
   */
  addMonth(monthKey, categories) {
    const byKey = new Map();
    for (const category of categories) {
      const key = categoryKey(category);
      if (key !== null && !byKey.has(key)) byKey.set(key, Number(category.id));
    }
    this.months.set(monthKey, byKey);
  }

  /**
   * The category id the rules give a transaction (`date`, and `merchant_name`
   * and `name`), or null. Its month must have been added.
   */
  categoryFor(transaction) {
    const rule = this.winner(ruleText(transaction));
    if (!rule || rule.key === null) return null;
    return this.months.get(monthOf(transaction))?.get(rule.key) ?? null;
  }
}

/** "2026-03-14" → "2026-03". */
export function monthOf(transaction) {
  return String(transaction.date ?? "").slice(0, 7);
}

/**
 * How many transactions each rule matches (its pattern in their text, whether
 * or not a longer rule wins them), from the texts and their counts: a Map
 * from rule id to count.
 */
export function matchCounts(rules, textCounts) {
  const texts = textCounts.map(({ text, n }) => ({ text: String(text ?? "").toLowerCase(), n: Number(n) }));
  return new Map(
    rules.map((rule) => {
      const needle = cleanPattern(rule.pattern).toLowerCase();
      const count = needle ? texts.reduce((sum, { text, n }) => (text.includes(needle) ? sum + n : sum), 0) : 0;
      return [rule.id, count];
    }),
  );
}
