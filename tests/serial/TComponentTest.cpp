/*
 * Checks that a component deletes what it owns, newest first, and that one deleted early is taken
 * off its owner's list. Each Marca writes its id to a vector declared before the owner, so the log
 * is still there when the destructors append to it.
 */
#include "serial/TComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plcmon::serial {
namespace {

// Notes its own destruction in a shared log.
class Marca : public TComponent {
  public:
    Marca(TComponent* owner, std::vector<int>& log, int id) : TComponent(owner), m_log(log), m_id(id) {}
    ~Marca() override { m_log.push_back(m_id); }

  private:
    std::vector<int>& m_log;
    int m_id;
};

TEST(TComponent, OwnerDestroysWhatItOwnsLastFirst) {
    std::vector<int> log;
    auto owner = std::make_unique<TComponent>();
    new Marca(owner.get(), log, 1);
    auto* dos = new Marca(owner.get(), log, 2);
    new Marca(dos, log, 21); // owned by an owned one
    new Marca(owner.get(), log, 3);
    owner.reset();
    // 2 comes before 21 because ~Marca logs its own id before the base destructor runs and deletes
    // what 2 owns.
    EXPECT_EQ(log, (std::vector<int>{3, 2, 21, 1}));
}

TEST(TComponent, ComponentDestroyedEarlyLeavesItsOwner) {
    std::vector<int> log;
    auto owner = std::make_unique<TComponent>();
    auto* uno = new Marca(owner.get(), log, 1);
    new Marca(owner.get(), log, 2);
    delete uno;
    owner.reset();
    EXPECT_EQ(log, (std::vector<int>{1, 2})); // 1 is not destroyed twice
}

TEST(TComponent, ReadingStateIsSetAndCleared) {
    TComponent c;
    EXPECT_FALSE(c.Reading());
    c.SetReading(true);
    EXPECT_TRUE(c.Reading());
    c.SetReading(false);
    EXPECT_FALSE(c.Reading());
}

} // namespace
} // namespace plcmon::serial
