#include "serial/TComponent.h"

#include <algorithm>

namespace plcmon::serial {

TComponent::TComponent(TComponent* AOwner) : m_owner(AOwner) {
    if (m_owner != nullptr) {
        m_owner->m_owned.push_back(this);
    }
}

TComponent::~TComponent() {
    // Owned components go last-created first. Each is detached before it is
    // deleted, so its own destructor does not touch this list again.
    while (!m_owned.empty()) {
        TComponent* owned = m_owned.back();
        m_owned.pop_back();
        owned->m_owner = nullptr;
        delete owned;
    }
    // A component destroyed before its owner leaves the owner's list.
    if (m_owner != nullptr) {
        auto& list = m_owner->m_owned;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

} // namespace plcmon::serial
