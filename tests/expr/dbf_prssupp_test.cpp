/*
 * Tests the expression parser's word list: how names compare, where a new word lands among words
 * of the same name, how an alias is found only when no name matches, and how a word shared by
 * several lists is freed. TWatchedWord sets a caller's flag in its destructor, so each test can
 * see the moment a list frees a word.
 */
#include "expr/dbf_prssupp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "expr/dbf_prsdef.h"

namespace expr {
namespace {

// A word that reports its destruction.
class TWatchedWord : public TExprWord {
 public:
  TWatchedWord(std::string name, bool* freed, std::string alias = "")
      : TExprWord(std::move(name), nullptr),
        freed_(freed),
        alias_(std::move(alias)) {}
  // The flag is written through a raw pointer, so it must outlive the word. Each test declares its
  // flag array before the list, so the list and its words are destroyed first.
  ~TWatchedWord() override { *freed_ = true; }
  std::string_view Alias() const override { return alias_; }

 private:
  bool* freed_;
  std::string alias_;
};

// The expected signs show that only ASCII letters fold. "_" (0x5F) sorts above "a" only if "a" is
// folded to "A" (0x41). "\xe9" against "\xc9" stays 1 because neither is folded. "Z" (0x5A) below
// "\xc9" shows that bytes compare unsigned.
TEST(ExprListTest, NamesIgnoreTheCaseOfAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"dtos", "DTOS", 0}, {"a", "B", -1},      {"AB", "ABC", -1},
      {"_", "a", 1},       {"\xe9", "\xc9", 1}, {"Z", "\xc9", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    int r = CompareWordNames(c.a, c.b);
    // CompareWordNames may return any magnitude, so only the result's sign is compared.
    EXPECT_EQ(r < 0 ? -1 : (r > 0 ? 1 : 0), c.sign);
  }
}

// The list stays sorted by name without regard to case, with the newest namesake first. So "A",
// added after "a", lands at 0, ahead of it.
TEST(ExprListTest, NewWordGoesInFrontOfItsNamesakes) {
  bool freed[4] = {};
  TExpressList list;
  TExprWord* b = list.Add(std::make_unique<TWatchedWord>("B", &freed[0]));
  TExprWord* a1 = list.Add(std::make_unique<TWatchedWord>("a", &freed[1]));
  TExprWord* a2 = list.Add(std::make_unique<TWatchedWord>("A", &freed[2]));
  TExprWord* c = list.Add(std::make_unique<TWatchedWord>("c", &freed[3]));
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.At(0), a2);
  EXPECT_EQ(list.At(1), a1);
  EXPECT_EQ(list.At(2), b);
  EXPECT_EQ(list.At(3), c);
  int index;
  EXPECT_TRUE(list.Search("a", index));
  EXPECT_EQ(index, 0);
  // A failed search still sets index, here to 3: the slot between "B" and "c" where "BB" would be
  // inserted.
  EXPECT_FALSE(list.Search("BB", index));
  EXPECT_EQ(index, 3);  // lower bound
  EXPECT_EQ(list.IndexOf(a1), 1);

  list.MoveBehindNamesakes(a2);
  EXPECT_EQ(list.At(0), a1);
  EXPECT_EQ(list.At(1), a2);
}

// "upper" matches no name at first, so it reaches UPPERCASE through its alias. Once a word named
// "Upper" exists, the name match wins over the alias.
TEST(ExprListTest, AliasIsFoundOnlyWhenNoNameMatches) {
  bool freed[2] = {};
  TExpressList list;
  TExprWord* upper =
      list.Add(std::make_unique<TWatchedWord>("UPPERCASE", &freed[0], "UPPER"));
  int index;
  ASSERT_TRUE(list.SearchName("upper", index));
  EXPECT_EQ(list.At(index), upper);
  TExprWord* field =
      list.Add(std::make_unique<TWatchedWord>("Upper", &freed[1]));
  ASSERT_TRUE(list.SearchName("UPPER", index));
  EXPECT_EQ(list.At(index), field);
  // Dropping the word takes its alias out too.
  list.Remove(field);
  list.Remove(upper);
  EXPECT_FALSE(list.SearchName("UPPER", index));
  // The list held the only reference to each word, so removing a word frees it.
  EXPECT_TRUE(freed[0] && freed[1]);
}

// Adding a word that another list already holds raises its RefCount rather than copying it. Clear
// lowers it again. When parser_list goes out of scope holding the word once more, the shared
// list's reference keeps the word alive until that list is reset.
TEST(ExprListTest, WordIsFreedWhenTheLastListDropsIt) {
  bool freed = false;
  auto shared = std::make_unique<TExpressList>();
  TExprWord* word = shared->Add(std::make_unique<TWatchedWord>("W", &freed));
  {
    TExpressList parser_list;
    parser_list.Add(word);
    EXPECT_EQ(word->RefCount(), 2);
    parser_list.Clear();
    EXPECT_EQ(word->RefCount(), 1);
    parser_list.Add(word);
  }
  EXPECT_FALSE(freed);
  shared.reset();
  EXPECT_TRUE(freed);
}

// TOCollection frees a word as soon as it is deleted or cleared, with no reference count involved.
TEST(ExprListTest, OwningListFreesWhatItDeletes) {
  bool freed[2] = {};
  TOCollection<TExprWord> owned;
  owned.Add(std::make_unique<TWatchedWord>("A", &freed[0]));
  owned.Add(std::make_unique<TWatchedWord>("B", &freed[1]));
  owned.Delete(0);
  EXPECT_TRUE(freed[0]);
  EXPECT_FALSE(freed[1]);
  owned.Clear();
  EXPECT_TRUE(freed[1]);
}

}  // namespace
}  // namespace expr
