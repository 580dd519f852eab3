#pragma once

#include <any>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace hostra {

// Values the application holds for its whole run, at most one per type. Filled while
// the application is assembled, read-only afterwards, so lookups need no lock; each
// value guards its own contents.
class ManagedState {
public:
    template <typename T>
    bool manage(std::shared_ptr<T> value)
    {
        return m_values.emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    template <typename T>
    std::shared_ptr<T> get() const
    {
        auto it = m_values.find(std::type_index(typeid(T)));
        if (it == m_values.end())
            return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

private:
    std::unordered_map<std::type_index, std::any> m_values;
};

} // namespace hostra
