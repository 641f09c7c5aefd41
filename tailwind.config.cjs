/** Utility classes are generated for what the pages actually use. */
module.exports = {
  content: ["./client/public/**/*.{html,js}"],
  theme: {
    extend: {},
  },
  plugins: [],
};
