// Markup drawn after the page it belongs to: a few pieces per turn of the
// event loop, so what is drawn already shows and takes input meanwhile.

const PIECES_PER_TURN = 2;

/**
 * Appends `pieces` (markup strings) to `element` in order, a few per turn of
 * the event loop. Stops when `element` has left the page, as when another
 * page was drawn meanwhile.
 */
export function drawLater(element, pieces) {
  let next = 0;
  const step = () => {
    if (!element.isConnected) return;
    element.insertAdjacentHTML("beforeend", pieces.slice(next, next + PIECES_PER_TURN).join(""));
    next += PIECES_PER_TURN;
    if (next < pieces.length) setTimeout(step, 0);
  };
  if (pieces.length) setTimeout(step, 0);
}
