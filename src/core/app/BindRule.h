// Wires a state holder to the objects it depends on: the holder's bind step runs once at once
// and again every time one of the dependencies notifies a change. The step itself decides
// whether its dependencies are ready and keeps its previous bindings when they are not. A null
// dependency (a holder that does not exist in this front end yet) is skipped.
// Lives on the core loop; stops listening when destroyed.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "util/Observable.h"

namespace qm {

class BindRule {
 public:
  BindRule(std::initializer_list<Observable*> dependencies, std::function<void()> bindStep)
      : bindStep_(std::move(bindStep)) {
    for (Observable* dependency : dependencies) {
      if (dependency == nullptr) continue;
      registrations_.emplace_back(*dependency, [this] { bindStep_(); });
    }
    bindStep_();
  }
  BindRule(const BindRule&) = delete;
  BindRule& operator=(const BindRule&) = delete;

 private:
  std::function<void()> bindStep_;
  std::vector<ListenerRegistration> registrations_;
};

}  // namespace qm
