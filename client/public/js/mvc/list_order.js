// Where an item goes when the user moves it within its list: one place up or
// down, or onto another item's place (as a drop does).

/**
 * The ids of `ids` (in their shown order) after `id` moves. `place` is
 * { by: -1 } or { by: 1 } for one place up or down, or { onto: otherId } to
 * take that item's place, the items between shifting by one. Answers null
 * when nothing moves: an unknown id, the first moved up, the last moved
 * down, an item dropped on itself or on an item of another list.
 */
export function movedOrder(ids, id, place) {
  const order = ids.map(Number);
  const from = order.indexOf(Number(id));
  if (from < 0) return null;
  const to = place?.onto !== undefined ? order.indexOf(Number(place.onto)) : from + Number(place?.by ?? 0);
  if (to < 0 || to >= order.length || to === from || !Number.isInteger(to)) return null;
  order.splice(from, 1);
  order.splice(to, 0, Number(id));
  return order;
}

/** "up" or "down": which way an item went from `before` to `after` (orders of movedOrder). */
export function moveDirection(before, after, id) {
  return after.indexOf(Number(id)) < before.map(Number).indexOf(Number(id)) ? "up" : "down";
}
