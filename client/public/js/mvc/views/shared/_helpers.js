// Formatting and form helpers of the view kit, under the application's own path.
// A relative path reaches the same module as the "slabkit" import and also
// loads outside the browser, where there is no import map.
export {
  escape,
  formatCurrency,
  formatDate,
  currentMonth,
  monthLabel,
  badge,
  progressBar,
  formField,
  formInput,
  formSelect,
  formTextarea,
  currencyInput,
} from "../../../../slabkit/slabkit.js";
