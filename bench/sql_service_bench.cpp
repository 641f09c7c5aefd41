// In-process baseline for the bridge benchmark: the same statements through
// the SQL service, answered on the calling thread instead of a web page.
//
//   sql_service_bench DATA_DIR DB_NAME ROUNDS
//
// Prints one JSON object: the median milliseconds of "SELECT 1" and of
// selecting every row of the table "bench_rows".

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/sql_service.h"

using namespace tallyfern;

namespace {

// Runs completions inline on the worker; the caller waits for each.
class Waiter {
 public:
  Dispatcher dispatcher() {
    return [this](std::function<void()> work) {
      work();
      std::lock_guard lock(mutex_);
      done_ = true;
      ready_.notify_one();
    };
  }
  void wait() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return done_; });
    done_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool done_ = false;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Call>
double median_ms(int rounds, Waiter& waiter, Call call) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    call();
    waiter.wait();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: sql_service_bench DATA_DIR DB_NAME ROUNDS\n";
    return 2;
  }
  Waiter waiter;
  SqlService sql(argv[1], waiter.dispatcher());
  std::string db = std::string("sqlite:") + argv[2];
  int rounds = std::stoi(argv[3]);
  bool failed = false;
  auto check = [&failed](const auto& result) {
    if (!result) {
      std::cerr << result.error() << "\n";
      failed = true;
    }
  };
  sql.load(db, check);
  waiter.wait();
  std::size_t rows = 0;
  double select_one = median_ms(rounds, waiter, [&] { sql.select(db, "SELECT 1", nlohmann::json::array(), check); });
  double select_all = median_ms(rounds, waiter, [&] {
    sql.select(db, "SELECT * FROM bench_rows", nlohmann::json::array(), [&](Result<nlohmann::json> result) {
      check(result);
      if (result) rows = result.value().size();
    });
  });
  if (failed) return 1;
  std::cout << nlohmann::json{{"select_one_ms", select_one}, {"select_rows_ms", select_all}, {"rows", rows}} << "\n";
  return 0;
}
