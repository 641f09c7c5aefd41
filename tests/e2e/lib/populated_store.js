// A small store with something on every page: a bank account, this month's
// budget in two groups, assigned, unassigned, split and income transactions,
// sinking funds and a merchant rule. Answers the ids the suites open pages with.

const TABLES = ["merchant_rules", "transaction_splits", "transactions", "budget_categories", "budgets", "category_groups",
  "sinking_funds", "accounts", "plaid_items"];

export async function populateStore(app) {
  return app.inPage(
    `for (const table of args[0]) await dbRun('DELETE FROM ' + table);
     const { currentMonth } = await import('/js/mvc/views/shared/_helpers.js');
     const month = currentMonth();
     const day = (d) => month + '-' + String(d).padStart(2, '0');
     const item = await m.PlaidItem.create({ user_id: 1, institution_name: 'First Bank' });
     const account = await m.Account.create({ plaid_item_id: item.id, plaid_account_id: 'acc-checking',
       name: 'Checking', mask: '1234', account_type: 'depository', subtype: 'checking',
       available_balance: 1520.5, current_balance: 1600 });
     const budget = await m.Budget.findOrCreateForMonth(month, 1);
     const everyday = await m.CategoryGroup.create({ name: 'Everyday', position: 0 });
     const bills = await m.CategoryGroup.create({ name: 'Bills', position: 1 });
     const category = (group, name, planned) =>
       m.BudgetCategory.create({ budget_id: budget.id, category_group_id: group.id, name, planned_amount: planned });
     const groceries = await category(everyday, 'Groceries', 400);
     const dining = await category(everyday, 'Dining', 50);
     const rent = await category(bills, 'Rent', 1200);
     const tx = (attrs) => m.Transaction.create({ account_id: account.id, is_income: 0, untracked: 0, pending: 0, ...attrs });
     await tx({ name: 'Payroll', merchant_name: 'Acme Payroll', amount: -3000, date: day(1), is_income: 1 });
     await tx({ name: 'Rent', amount: 1200, date: day(2), budget_category_id: rent.id });
     await tx({ name: 'Corner Cafe', amount: 75.25, date: day(3), budget_category_id: dining.id });
     const market = await tx({ name: 'Market', merchant_name: 'Green Market', amount: 62.4, date: day(4) });
     const superstore = await tx({ name: 'Superstore', amount: 120, date: day(5) });
     await m.TransactionSplit.create({ transaction_id: superstore.id, budget_category_id: groceries.id, amount: 80 });
     await m.TransactionSplit.create({ transaction_id: superstore.id, budget_category_id: dining.id, amount: 40 });
     const rule = await m.MerchantRule.createFor('Green Market', groceries.id);
     const fund = (attrs) => m.SinkingFund.create({ emoji: null, goal_amount: 0, current_amount: 0, target_date: null,
       notes: null, user_id: 1, ...attrs });
     const holiday = await fund({ name: 'Holiday', goal_amount: 1500, current_amount: 300, target_date: day(28) });
     await fund({ name: 'New laptop', goal_amount: 1000, current_amount: 1000, notes: 'Paid off' });
     return { month, account: account.id, groceries: groceries.id, dining: dining.id, everyday: everyday.id, market: market.id,
       superstore: superstore.id, holiday: holiday.id, rule: rule.id };`,
    TABLES,
  );
}
