// When sync runs: at the start, shortly after each change to the store, every
// few minutes, and whenever the held pull hears of another computer's entry.

import { SyncApiError } from "./sync_api.js";

export const CHANGE_DELAY_MS = 400;
export const PERIOD_MS = 3 * 60 * 1000;
export const HELD_WAIT_SECONDS = 20;
// A held pull that came back at once and empty was not held (the backend caps
// them, or was stopping): the next one waits this long first, so the loop
// never spins.
const UNHELD_PAUSE_MS = 1000;
const QUICK_ANSWER_MS = 1000;
// After a failed held pull the next comes later each time, up to the period.
const FIRST_BACKOFF_MS = 10 * 1000;

/**
 * The schedule around `runner` (see sync_run.js) with `api` for the held
 * pull. `timers` and `now` stand in for the platform's in tests.
 */
export function createSyncScheduler({
  runner,
  api,
  timers = globalThis,
  now = () => Date.now(),
  changeDelayMs = CHANGE_DELAY_MS,
  periodMs = PERIOD_MS,
}) {
  let changeTimer = null;
  let periodTimer = null;
  let retryTimer = null;
  let holding = null;
  let abort = null;
  let started = false;

  const sleep = (ms) => new Promise((resolve) => timers.setTimeout(resolve, ms));
  // The held pull's wait after a failure, cut short once a run gets through.
  let wakeHold = null;
  const backOff = (ms) =>
    new Promise((resolve) => {
      const timer = timers.setTimeout(resolve, ms);
      wakeHold = () => {
        timers.clearTimeout(timer);
        resolve();
      };
    }).finally(() => {
      wakeHold = null;
    });
  const syncing = () => started && runner.known().enabled === true && !runner.halted();

  async function run() {
    await runner.run();
    const { retryAfter, state } = runner.status();
    timers.clearTimeout(retryTimer);
    retryTimer = retryAfter ? timers.setTimeout(run, retryAfter * 1000) : null;
    if (state === "synced") wakeHold?.();
    if (syncing()) hold();
  }

  // Held pulls one after another while sync is on; an entry another computer
  // logged brings on a run at once.
  function hold() {
    if (holding) return;
    holding = (async () => {
      let backoff = FIRST_BACKOFF_MS;
      while (syncing()) {
        const { budgetId, deviceId, lastSeq } = runner.known();
        abort = new AbortController();
        const asked = now();
        try {
          const answer = await api.changes(budgetId, {
            device: deviceId,
            after: lastSeq ?? 0,
            wait: HELD_WAIT_SECONDS,
            signal: abort.signal,
          });
          backoff = FIRST_BACKOFF_MS;
          const entries = answer.entries ?? [];
          const newer = entries.some(({ seq }) => seq > (runner.known().lastSeq ?? 0));
          if (newer) await runner.run();
          // Entries a run took in meanwhile answer at once too; only an empty quick answer was not held.
          else if (entries.length === 0 && now() - asked < QUICK_ANSWER_MS) await sleep(UNHELD_PAUSE_MS);
        } catch (error) {
          if (error?.name === "AbortError") break;
          // A refusal the run knows what to do with (removed, too far behind).
          if (error instanceof SyncApiError && error.status !== 429) await runner.run();
          await backOff(backoff);
          backoff = Math.min(backoff * 2, periodMs);
        }
      }
    })().finally(() => {
      holding = null;
    });
  }

  return {
    /** Starts the schedule with a first run; resolves when that run is over. */
    start() {
      if (!started) {
        started = true;
        periodTimer = timers.setInterval(run, periodMs);
      }
      return run();
    },
    /** Tells of a write to the store: a run follows once the writes pause. */
    changed() {
      if (!started || runner.known().enabled === false) return;
      timers.clearTimeout(changeTimer);
      changeTimer = timers.setTimeout(() => {
        changeTimer = null;
        run();
      }, changeDelayMs);
    },
    /** A run now (after the one under way); resolves when it is over. */
    runNow: () => run(),
    /** Ends the held pull (sync was turned off here); the next run starts it again. */
    release() {
      abort?.abort();
    },
    stop() {
      started = false;
      timers.clearTimeout(changeTimer);
      timers.clearTimeout(retryTimer);
      timers.clearInterval(periodTimer);
      abort?.abort();
    },
  };
}
