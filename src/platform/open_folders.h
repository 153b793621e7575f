// The folders of walked places that are open, for the HeldFolder of each
// platform. No OS code: opening and closing a folder come as functions.
//
// A folder in use stays open; of the others the most recently used stay,
// up to a number (a folder's files come one after another, so a few serve a
// whole walk), and the rest are closed. A folder that is opened through the
// one above it has that one held while it opens (POSIX); one whose path
// goes through the folders above has them held as long as it is open
// (Windows, where a held folder cannot be renamed).
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace firmname::platform {

template <typename Handle>
class OpenFolders {
 public:
  // Whether a folder holds the one above it for as long as it is open, or
  // only while it is opened.
  enum class Above { held_while_opening, held_while_open };

  explicit OpenFolders(Above above) : above_(above) {}

  // A handle of `folder`, in use until release(); nothing when it cannot be
  // had (`open` has said why). `open(trail, above)` opens `trail`, checked
  // to be the folder the walk saw there, `above` being the handle of the
  // folder above (nothing for the folder argument); `close` closes a handle.
  // The folders from this one up to the first one open (or the folder
  // argument) are opened down from there.
  template <typename Open, typename Close>
  std::optional<Handle> acquire(const FolderRef& folder, Open open, Close close) {
    const std::lock_guard lock(mutex_);
    std::vector<const FolderRef*> chain;
    for (const FolderRef* at = &folder; *at && !open_.contains(at->get()); at = &(*at)->parent) chain.push_back(at);
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
      const FolderTrail& trail = ***step;
      std::optional<Handle> above;
      if (trail.parent) above = take(trail.parent.get());
      const std::optional<Handle> opened = open(trail, above);
      if (trail.parent && (!opened || above_ == Above::held_while_opening)) put_back(trail.parent.get());
      if (!opened) {
        close_idle_beyond(most_idle_folders(), close);
        return std::nullopt;
      }
      make_idle(open_.emplace(&trail, Entry{**step, *opened, 0, idle_.end()}).first->second, &trail);
      // A long chain keeps no more open than the few it needs.
      close_idle_beyond(most_idle_folders(), close);
    }
    const Handle handle = take(folder.get());
    close_idle_beyond(most_idle_folders(), close);
    return handle;
  }

  template <typename Close>
  void release(const FolderTrail* folder, Close close) {
    const std::lock_guard lock(mutex_);
    put_back(folder);
    close_idle_beyond(most_idle_folders(), close);
  }

  // Closes every folder not in use (to free descriptors). Called with the
  // lock held from within `open`, it must not lock again: `locked` says so.
  template <typename Close>
  void close_idle(Close close, bool locked = false) {
    if (locked) {
      close_idle_beyond(0, close);
      return;
    }
    const std::lock_guard lock(mutex_);
    close_idle_beyond(0, close);
  }

 private:
  struct Entry {
    FolderRef keep;  // so that the key stays this folder's while it is open
    Handle handle;
    std::size_t users;                                // callers, and folders open below it that hold it
    std::list<const FolderTrail*>::iterator idle_at;  // idle_.end() while in use
  };

  Handle take(const FolderTrail* folder) {
    Entry& entry = open_.at(folder);
    if (entry.idle_at != idle_.end()) {
      idle_.erase(entry.idle_at);
      entry.idle_at = idle_.end();
    }
    ++entry.users;
    return entry.handle;
  }

  void put_back(const FolderTrail* folder) {
    Entry& entry = open_.at(folder);
    if (--entry.users == 0) make_idle(entry, folder);
  }

  void make_idle(Entry& entry, const FolderTrail* folder) {
    idle_.push_front(folder);
    entry.idle_at = idle_.begin();
  }

  // Closing a folder that holds the one above it lets go of that one, which
  // may become idle in turn.
  template <typename Close>
  void close_idle_beyond(std::size_t most, Close close) {
    while (idle_.size() > most) {
      const auto found = open_.find(idle_.back());
      idle_.pop_back();
      const FolderTrail* const above = found->second.keep->parent.get();
      close(found->second.handle);
      open_.erase(found);
      if (above != nullptr && above_ == Above::held_while_open) put_back(above);
    }
  }

  const Above above_;
  std::mutex mutex_;
  std::unordered_map<const FolderTrail*, Entry> open_;
  std::list<const FolderTrail*> idle_;  // most recently used first
};

}  // namespace firmname::platform
