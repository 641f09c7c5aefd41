// Form handling shared by the page controllers of categories and groups.

/**
 * Runs `save(formData)` instead of the browser's own submission. A submit
 * while the previous one is still saving is dropped, so a double Enter
 * creates one row; after a failure the form stays as it is and can be sent again.
 */
export function onSubmit(form, save) {
  let saving = false;
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (saving) return;
    saving = true;
    try {
      await save(new FormData(form));
    } finally {
      saving = false;
    }
  });
}

/** Focuses the form's name field; autofocus does not reach markup inserted after load. */
export function focusName(form) {
  form.querySelector('[name="name"]')?.focus();
}
