#include "mvalues/TMPiece.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvane::mvalues::TMPiece;

namespace {

struct SplitCase {
  std::string Text;
  char Delimiter;
  std::vector<std::string> Pieces;
};

TEST(TMPiece, Splits) {
  const SplitCase Cases[] = {
      {"<OK>:x", ':', {"<OK>", "x"}},
      {"a::b", ':', {"a", "", "b"}},
      {"a:", ':', {"a", ""}},
      {":", ':', {"", ""}},
      {"", ':', {}},
      {"whole text", ':', {"whole text"}},
      {"<CONNECT>:1973:key", ':', {"<CONNECT>", "1973", "key"}},
      {"ROU.INT^1", '.', {"ROU", "INT^1"}},
      {std::string("a\0b", 3), '\0', {"a", "b"}},
  };
  for (const SplitCase& Case : Cases) {
    TMPiece Piece(Case.Text, Case.Delimiter);
    EXPECT_EQ(Piece.Pieces(), Case.Pieces) << Case.Text;
    EXPECT_EQ(Piece.PieceCount(), static_cast<int>(Case.Pieces.size())) << Case.Text;
    for (std::size_t I = 0; I < Case.Pieces.size(); ++I) EXPECT_EQ(Piece.GetPiece(static_cast<int>(I)), Case.Pieces[I]);
  }
}

TEST(TMPiece, OutOfRangeIndexesGiveEmptyText) {
  TMPiece Empty("", ':');
  EXPECT_EQ(Empty.PieceCount(), 0);
  EXPECT_EQ(Empty.GetPiece(0), "");
  TMPiece Two("a:b", ':');
  EXPECT_EQ(Two.GetPiece(2), "");
  EXPECT_EQ(Two.GetPiece(-1), "");
}

TEST(TMPiece, SetPieceReplacesOrPads) {
  TMPiece Piece("a:b", ':');
  Piece.SetPiece(3, "x");
  EXPECT_EQ(Piece.Pieces(), (std::vector<std::string>{"a", "b", "", "x"}));
  Piece.SetPiece(1, "B");
  EXPECT_EQ(Piece.Pieces(), (std::vector<std::string>{"a", "B", "", "x"}));
  EXPECT_EQ(Piece.Text(), "a:b");
  Piece.SetPiece(-1, "ignored");
  EXPECT_EQ(Piece.PieceCount(), 4);
  TMPiece Empty("", ':');
  Empty.SetPiece(0, "first");
  EXPECT_EQ(Empty.Pieces(), (std::vector<std::string>{"first"}));
}

}  // namespace
