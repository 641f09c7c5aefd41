// The failure of a backend call that the billing page answers.

/** True when the balance does not cover the call: status 402, or the code "insufficient_balance". */
export function needsBilling(error) {
  return error?.status === 402 || error?.code === "insufficient_balance";
}
