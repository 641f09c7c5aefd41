/** Utility classes are generated for what the pages actually use. */
module.exports = {
  content: ["./client/public/**/*.{html,js}"],
  theme: {
    extend: {},
  },
  // The defaults of the shadow, ring and transform utilities go only on the
  // elements using those utilities, not on every element and its ::before and
  // ::after: in WebKit those fifty custom properties on every box made the
  // style of a long page cost several times its layout.
  experimental: {
    optimizeUniversalDefaults: true,
  },
  plugins: [],
};
