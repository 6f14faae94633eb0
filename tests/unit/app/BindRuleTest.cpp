#include "app/BindRule.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// A holder that, like the state holders, binds only once its dependency is ready and keeps its
// previous binding otherwise.
struct Container : Observable {
  bool ready = false;
  int generation = 0;
};

struct Holder {
  int boundGeneration = -1;
  int bindCalls = 0;
  void bindServices(const Container& c) {
    ++bindCalls;
    if (c.ready) boundGeneration = c.generation;
  }
};

TEST(BindRuleTest, RebindsOnEveryChangeOfADependencyUntilDestroyed) {
  Container container;
  Observable other;
  Holder holder;
  {
    BindRule rule({&container, &other}, [&] { holder.bindServices(container); });
    EXPECT_EQ(holder.bindCalls, 1);
    EXPECT_EQ(holder.boundGeneration, -1);

    container.ready = true;
    container.generation = 1;
    container.notify();
    EXPECT_EQ(holder.boundGeneration, 1);

    container.ready = false;
    container.generation = 2;
    other.notify();
    EXPECT_EQ(holder.bindCalls, 3);
    EXPECT_EQ(holder.boundGeneration, 1) << "not ready: previous binding stays";
  }
  container.notify();
  EXPECT_EQ(holder.bindCalls, 3);
  EXPECT_EQ(container.listenerCount(), 0u);
}

}  // namespace
}  // namespace qm
