// Base of every page controller: renders into the main content area, shows
// dialogs in the modal host and navigates.

import { navigate } from "../../router.js";

// What the page shown now holds beyond its markup (charts and their
// canvases), released as soon as another page is drawn in its place.
const releasesOfShownPage = [];

export class ApplicationController {
  get mainContent() {
    return document.getElementById("main-content");
  }

  render(html) {
    for (const release of releasesOfShownPage.splice(0)) release();
    this.mainContent.innerHTML = html;
  }

  /** Runs `release` when the next page is drawn into the main content area. */
  releaseOnLeave(release) {
    releasesOfShownPage.push(release);
  }

  /**
   * Shows `html` in the modal host. Its first element is the backdrop: a click on
   * the backdrop itself, or on any element carrying data-close-modal, empties the
   * host and then calls `onClose`. Other code replacing the host's content drops
   * the modal silently, since the listeners go with the old elements.
   */
  renderModal(html, { onClose } = {}) {
    const host = document.getElementById("modal");
    host.innerHTML = html;

    let open = true;
    const close = () => {
      if (!open) return;
      open = false;
      host.replaceChildren();
      onClose?.();
    };

    // A press inside the panel that is released over the backdrop (selecting
    // text in a field, say) gives a click on the backdrop; it must not close.
    const backdrop = host.firstElementChild;
    let pressedInside = false;
    backdrop?.addEventListener("pointerdown", (event) => {
      pressedInside = event.target !== backdrop;
    });
    backdrop?.addEventListener("click", (event) => {
      const inside = pressedInside;
      pressedInside = false;
      if (event.target === backdrop && !inside) close();
    });
    for (const control of host.querySelectorAll("[data-close-modal]")) {
      control.addEventListener("click", close);
    }
  }

  navigate(path) {
    navigate(path);
  }
}
