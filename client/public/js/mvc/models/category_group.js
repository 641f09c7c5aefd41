import { ApplicationModel } from "./application_model.js";
import { movedOrder } from "../list_order.js";

export class CategoryGroup extends ApplicationModel {
  static get tableName() {
    return "category_groups";
  }

  static all() {
    return this.exec("SELECT * FROM category_groups ORDER BY position, name");
  }

  /**
   * Moves a group within the order of `all` (`place` as movedOrder takes it)
   * and numbers every group's position 0, 1, … in the new order, in one
   * batch. Answers the new order of ids, or null when nothing moved.
   */
  static async move(id, place, { step = null } = {}) {
    const groups = await this.all();
    const order = movedOrder(groups.map((group) => group.id), id, place);
    if (!order) return null;
    const positions = new Map(groups.map((group) => [Number(group.id), Number(group.position)]));
    const now = this.now();
    const statements = order
      .map((groupId, position) => ({ groupId, position }))
      .filter(({ groupId, position }) => positions.get(groupId) !== position)
      .map(({ groupId, position }) => ({
        query: "UPDATE category_groups SET position = ?, updated_at = ? WHERE id = ?",
        values: [position, now, groupId],
      }));
    await this.batch(statements, step);
    return order;
  }
}
