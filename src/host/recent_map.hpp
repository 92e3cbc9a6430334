// A map from path text to a value that keeps only the most recently used entries. The caches of
// scan sessions and blank references are keyed by paths that the UI chooses; over an exam day of
// rejected sheets and changing formats an unbounded map would grow by megabytes per path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::host {

template <class V>
class RecentMap {
public:
    explicit RecentMap(std::size_t capacity) : capacity_(capacity) {}

    // The value of `key`, now the most recently used; null when absent.
    V* find(const std::string& key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        it->second.used = ++clock_;
        return &it->second.value;
    }

    // Moves the value of `key` into `out` and removes the entry; false when absent.
    bool take(const std::string& key, V& out) {
        auto it = entries_.find(key);
        if (it == entries_.end()) return false;
        out = std::move(it->second.value);
        entries_.erase(it);
        return true;
    }

    // Sets `key` to `value` (most recently used) and answers what left the map: the value it
    // replaced and the least recently used entries beyond the capacity. The caller releases them,
    // outside its lock when that matters.
    std::vector<V> put(const std::string& key, V value) {
        std::vector<V> dropped;
        // Look the key up before moving `value`: an argument built for an insert that does not
        // happen would leave only a moved-from value to store.
        if (auto it = entries_.find(key); it != entries_.end()) {
            dropped.push_back(std::exchange(it->second.value, std::move(value)));
            it->second.used = ++clock_;
        } else {
            entries_.emplace(key, Entry{std::move(value), ++clock_});
        }
        while (entries_.size() > capacity_) {
            auto oldest = entries_.begin();
            for (auto at = entries_.begin(); at != entries_.end(); ++at) {
                if (at->second.used < oldest->second.used) oldest = at;
            }
            dropped.push_back(std::move(oldest->second.value));
            entries_.erase(oldest);
        }
        return dropped;
    }

    const V& at(const std::string& key) const { return entries_.at(key).value; }
    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        V value;
        std::uint64_t used;
    };
    std::size_t capacity_;
    std::uint64_t clock_ = 0;
    std::map<std::string, Entry> entries_;
};

}  // namespace lumora::host
