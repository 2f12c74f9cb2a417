// What the tests of an instance and of the bindings over it read and change of the engine's
// state behind the instance, which the instance keeps to itself.
#pragma once

#include <memory>

#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_plugin/instance.h"

namespace zandrel_vocrest_plugin {

struct InstanceProbe {
    static const std::shared_ptr<zandrel_vocrest_engine::Shared>& shared(const Instance& instance) { return instance.shared_; }
};

}  // namespace zandrel_vocrest_plugin
