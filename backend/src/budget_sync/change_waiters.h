#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tallyfern::backend {

// Pulls held until an append to their budget on this server. A device holds
// one at a time: its next held pull ends the one before (whose client has
// most likely gone: a page reloaded, an app killed). Places are
// capped per account and in all, so that held pulls never take every
// worker; a pull past the caps is answered at once. Appends made by other
// servers on a shared database do not wake anyone here: a held pull also
// looks at the head again after each short wait.
class ChangeWaiters {
 public:
  // A held pull's place; gives it back when it ends.
  class Place {
   public:
    Place(Place&& other) noexcept;
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

   private:
    friend class ChangeWaiters;
    Place(ChangeWaiters& owner, std::int64_t account, std::string budget, std::string device, std::uint64_t seen,
          std::uint64_t turn);

    ChangeWaiters* owner_;
    std::int64_t account_;
    std::string budget_;
    std::string device_;
    std::uint64_t seen_;
    std::uint64_t turn_;
  };

  // Held pulls at once by default: per account, and in all (a share of the
  // server's workers).
  static constexpr std::size_t kHeldPerAccount = 4;
  static constexpr std::size_t kHeldInAll = 8;

  explicit ChangeWaiters(std::size_t per_account = kHeldPerAccount, std::size_t in_all = kHeldInAll);

  // A place for a pull of the device on the budget, or nullopt when the
  // caps are reached or the server is stopping. Ends the device's held pull
  // before, if any; that one's place still counts until it is given back.
  std::optional<Place> take(std::int64_t account, const std::string& budget, const std::string& device);
  // Waits up to `most` for an append to the place's budget since the place
  // was taken or last woken; true when one came, a newer pull of the device
  // took over, or the server is stopping.
  bool wait(Place& place, std::chrono::milliseconds most);
  // Whether a newer held pull of the place's device took over.
  bool superseded(const Place& place) const;
  // An append to the budget committed on this server.
  void appended(const std::string& budget);
  // Wakes every held pull and refuses new ones, so that no answer waits
  // past the server's stop.
  void stop();
  bool stopping() const;

 private:
  struct Budget {
    std::condition_variable changed;
    std::uint64_t version = 0;
    std::size_t waiters = 0;
  };

  void give_back(const Place& place);

  const std::size_t per_account_;
  const std::size_t in_all_;
  mutable std::mutex mutex_;
  // std::map keeps a Budget in place while others come and go.
  std::map<std::string, Budget> budgets_;
  std::map<std::int64_t, std::size_t> per_account_held_;
  struct DeviceTurn {
    std::uint64_t turn = 0;
    std::size_t places = 0;
  };
  std::map<std::string, DeviceTurn> devices_;
  std::size_t held_ = 0;
  bool stopping_ = false;
};

}  // namespace tallyfern::backend
