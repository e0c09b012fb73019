#pragma once
// Names bound to component operations: animation events ("_Shoot"), UI buttons
// ("_GoHome") and other by-name calls. C++ reserves identifiers that begin with an
// underscore and a capital letter, so the names map to ordinary method names here.

#include <functional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace cagebreak {

class Component;

class MessageTable {
public:
    template <typename T> void Bind(std::string name, void (T::*fn)()) {
        auto& list = byName_[std::move(name)];
        std::type_index type(typeid(T));
        for (auto& entry : list) {
            if (entry.type == type) {
                entry.call = [fn](Component& c) { (static_cast<T&>(c).*fn)(); };
                return;
            }
        }
        list.push_back(Entry{type, [fn](Component& c) { (static_cast<T&>(c).*fn)(); }});
    }

    bool HasName(std::string_view name) const { return byName_.find(std::string(name)) != byName_.end(); }
    // Calls `name` on `c` if its exact type binds it. Returns whether it did.
    bool Call(Component& c, std::string_view name) const;
    void Clear() { byName_.clear(); }

private:
    struct Entry {
        std::type_index type;
        std::function<void(Component&)> call;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<Entry>, Hash, std::equal_to<>> byName_;
};

} // namespace cagebreak
