// The signed-in user as page storage records it at sign-in and session restore.

/** The `id` of the JSON object under `zelk_user`; 1 when absent, unreadable or without an id. */
export function currentUserId() {
  try {
    return JSON.parse(localStorage.getItem("zelk_user"))?.id ?? 1;
  } catch {
    return 1;
  }
}
