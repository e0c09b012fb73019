/*
 * Looks the name up through the transparent hash without building a string, then runs the entry
 * whose type equals the component's.
 */
#include "platform/core/messages.h"

#include "platform/core/component.h"

namespace cagebreak {

bool MessageTable::Call(Component& c, std::string_view name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) {
        return false;
    }
    std::type_index type(typeid(c));
    for (const Entry& e : it->second) {
        if (e.type == type) {
            e.call(c);
            return true;
        }
    }
    return false;
}

} // namespace cagebreak
