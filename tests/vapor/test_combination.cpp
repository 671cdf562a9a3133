// The kind "Combination": one page per two items alive at the same time.

#include "vapor/combination.h"

#include "instancing.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brisk::Ref;
using testing_support::expectFatal;
using vapor::Combination;
using vapor::Page;
using vapor_test::InstanceTest;
using vapor_test::Item;
using vapor_test::Trace;

namespace {

// Each test gets a page holding one Combination named c that loads pair.page, whose TestTrace
// reads the ids of itemA and itemB into a and b.
class CombinationTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        file("pair.page", "Import itemA;\nImport itemB;\nTestTrace { Input { a = itemA.id; b = itemB.id; } }\n");
        page = build("Combination : c { Load(\"pair.page\"); }\n");
    }

    Combination& combination() { return kind<Combination>(*page, "c"); }

    // Hands a new item to c under the name "item"; dropping the returned Ref is how the tests make
    // an item gone.
    Ref<Item> add(float id) {
        const Ref<Item> item(new Item(id));
        EXPECT_TRUE(combination().acceptSymbol("item", item.get()));
        return item;
    }

    Ref<Page> page;
};

TEST_F(CombinationTest, OneItemMakesNoPair) {
    const Ref<Item> a = add(1);
    page->update();
    EXPECT_TRUE(combination().pairs.empty());
    EXPECT_TRUE(traced().empty());
}

TEST_F(CombinationTest, ThreeItemsPairLaterWithEarlier) {
    const Ref<Item> a = add(1);
    const Ref<Item> b = add(2);
    const Ref<Item> c = add(3);
    page->update();
    // Each added item pairs with every earlier one, in order of arrival, with the later id as a: 2
    // with 1, then 3 with 1, then 3 with 2.
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace a=2 b=1 #1", "trace a=3 b=1 #1", "trace a=3 b=2 #1"}));
    EXPECT_EQ(combination().items.size(), 3u);
}

TEST_F(CombinationTest, AGoneItemTakesItsPairsAtTheNextUpdateAndLaterItemsPairWithTheRest) {
    const Ref<Item> a = add(1);
    Ref<Item> b = add(2);
    const Ref<Item> c = add(3);
    page->update();
    traced();

    // Dropping b does not touch the pairs at once; all three stay until the next update.
    b = nullptr;
    EXPECT_EQ(combination().pairs.size(), 3u);
    page->update();
    // Only the pair of 3 and 1 is left, and its page updates a second time, hence #2.
    EXPECT_EQ(traced(), std::vector<std::string>{"trace a=3 b=1 #2"});
    EXPECT_EQ(combination().items.size(), 2u);
    EXPECT_EQ(Trace::alive(), 1);

    // d pairs only with the two items still alive, 1 and 3, while the old pair updates a third
    // time.
    const Ref<Item> d = add(4);
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace a=3 b=1 #3", "trace a=4 b=1 #1", "trace a=4 b=3 #1"}));
}

TEST_F(CombinationTest, TheSamePatchTwiceIsTwoItemsPairedWithItself) {
    const Ref<Item> a = add(5);
    // A second accept of the same item is not ignored: the item counts twice and pairs with
    // itself.
    EXPECT_TRUE(combination().acceptSymbol("item", a.get()));
    page->update();
    EXPECT_EQ(traced(), std::vector<std::string>{"trace a=5 b=5 #1"});
}

TEST_F(CombinationTest, AnItemAlreadyGoneGetsAPairWithoutAPage) {
    Ref<Item> a = add(1);
    // a is gone before b arrives, so their pair is made without a page, and the next update drops
    // that pair and a.
    a = nullptr;
    const Ref<Item> b = add(2);
    ASSERT_EQ(combination().pairs.size(), 1u);
    EXPECT_FALSE(combination().pairs.front().page);
    page->update();
    EXPECT_TRUE(combination().pairs.empty());
    EXPECT_EQ(combination().items.size(), 1u);
}

TEST_F(CombinationTest, NullIsRefusedAndOtherNamesAreImports) {
    EXPECT_FALSE(combination().acceptSymbol("item", nullptr));
    const Ref<Item> k(new Item(9));
    // A name other than "item" is taken as an import and does not join the items; with itemA held
    // this way, building the first pair's page, which imports itemA itself, is fatal.
    EXPECT_TRUE(combination().acceptSymbol("itemA", k.get()));
    EXPECT_TRUE(combination().items.empty());
    const Ref<Item> a = add(1);
    expectFatal([this] { add(2); }, "Dynamic page refused to import symbol `itemA'...", "src/vapor/combination.cpp");
}

// Items exported by pages, and those pages dropped.
TEST_F(CombinationTest, ExportsFromPagesAreItemsWhileThosePagesLive) {
    // Groups a and b of holder and x of the page later all export into c.item, giving three items;
    // the one from later counts only while later lives.
    const Ref<Page> holder = build("Combination : c { Load(\"pair.page\"); }\n"
                                   "Group : a { Input +id = 1; }\nExport a -> c.item;\n"
                                   "Group : b { Input +id = 2; }\nExport b -> c.item;\n",
                                   "holder.page");
    Combination& c = kind<Combination>(*holder, "c");
    Ref<Page> later(new Page(nullptr));
    later->host = &host;
    later->acceptSymbol("c", &c);
    ASSERT_TRUE(later->load(file("later.page", "Import c;\nGroup : x { Input +id = 3; }\nExport x -> c.item;\n")));
    holder->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace a=2 b=1 #1", "trace a=3 b=1 #1", "trace a=3 b=2 #1"}));
    later = nullptr;
    holder->update();
    // With later gone, only the pair of 2 and 1 stays, on its second update.
    EXPECT_EQ(traced(), std::vector<std::string>{"trace a=2 b=1 #2"});
}

TEST_F(CombinationTest, WithoutALoadTheFirstPairIsFatal) {
    const Ref<Page> bare = build("Combination : c { }\n", "bare.page");
    Combination& c = kind<Combination>(*bare, "c");
    const Ref<Item> a(new Item(1));
    // Without Load a lone item is still accepted and an update passes; only the second accept,
    // which makes a pair, is fatal.
    EXPECT_TRUE(c.acceptSymbol("item", a.get()));
    bare->update();
    expectFatal([&c, a] { c.acceptSymbol("item", a.get()); }, "No Load command given to Combination patch...",
                "src/vapor/combination.cpp");
}

} // namespace
