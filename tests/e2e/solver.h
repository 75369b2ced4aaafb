// A code-breaker for the game: keeps every series (digits 1..9, repeats allowed) that agrees
// with all the rows seen so far and picks the next guess among them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace e2e {

struct Counts {
  int numbers;    // digits present, wherever placed (each secret digit used once)
  int positions;  // digits in the right place
  bool operator==(const Counts& o) const { return numbers == o.numbers && positions == o.positions; }
};

// The two counts of GUESS against SECRET, both strings of digits of the same length; written
// from the rules of the game, not from its code.
inline Counts score(const std::string& guess, const std::string& secret) {
  Counts c{0, 0};
  int in_guess[10] = {}, in_secret[10] = {};
  for (size_t i = 0; i < guess.size() && i < secret.size(); ++i) {
    if (guess[i] == secret[i]) ++c.positions;
    ++in_guess[guess[i] - '0'];
    ++in_secret[secret[i] - '0'];
  }
  for (int d = 1; d <= 9; ++d) c.numbers += std::min(in_guess[d], in_secret[d]);
  return c;
}

class Solver {
 public:
  explicit Solver(int digits, uint32_t seed = 20261222) : digits_(digits), rng_(seed) {
    all_ = 1;
    for (int k = 0; k < digits; ++k) all_ *= 9;
    cand_.resize(all_);
    for (uint32_t i = 0; i < all_; ++i) cand_[i] = i;  // ascending, so binary search works
  }

  // The next guess: the one of a pool whose largest group of remaining candidates (those
  // that would show the same counts) is smallest; a candidate wins a tie, since it may be
  // the secret itself. Small levels weigh every series, large ones samples.
  std::string next_guess() {
    if (cand_.size() <= 2) return text(cand_.front());
    std::vector<uint32_t> pool, judges;
    if (all_ <= 1000) {
      for (uint32_t i = 0; i < all_; ++i) pool.push_back(i);
    } else {
      std::sample(cand_.begin(), cand_.end(), std::back_inserter(pool), 150, rng_);
      for (int i = 0; i < 150; ++i) pool.push_back(rng_() % all_);
    }
    if (cand_.size() <= 2000) judges = cand_;
    else std::sample(cand_.begin(), cand_.end(), std::back_inserter(judges), 2000, rng_);
    std::vector<Code> jc;
    for (uint32_t j : judges) jc.push_back(code(j));
    uint32_t best = pool.front();
    size_t best_worst = SIZE_MAX, best_squares = SIZE_MAX;
    bool best_is_cand = false;
    for (uint32_t g : pool) {
      Code gc = code(g);
      size_t groups[64] = {};
      size_t worst = 0, squares = 0;
      for (auto& j : jc) worst = std::max(worst, ++groups[key(gc, j)]);
      for (size_t n : groups) squares += n * n;
      bool is_cand = std::binary_search(cand_.begin(), cand_.end(), g);
      if (worst < best_worst || (worst == best_worst && is_cand && !best_is_cand) ||
          (worst == best_worst && is_cand == best_is_cand && squares < best_squares)) {
        best = g;
        best_worst = worst;
        best_squares = squares;
        best_is_cand = is_cand;
      }
    }
    return text(best);
  }

  // What the board showed for a guess.
  void feedback(const std::string& guess, Counts shown) {
    uint32_t g = 0;
    for (char ch : guess) g = g * 9 + uint32_t(ch - '1');
    Code gc = code(g);
    int want = shown.numbers * 8 + shown.positions;
    std::vector<uint32_t> keep;
    for (uint32_t s : cand_)
      if (key(gc, code(s)) == want) keep.push_back(s);
    cand_.swap(keep);
  }
  size_t candidates() const { return cand_.size(); }

 private:
  struct Code {
    uint8_t d[6];
    uint8_t n[10];
  };
  Code code(uint32_t v) const {
    Code c{};
    for (int k = digits_ - 1; k >= 0; --k) {
      c.d[k] = uint8_t(1 + v % 9);
      ++c.n[c.d[k]];
      v /= 9;
    }
    return c;
  }
  int key(const Code& a, const Code& b) const {
    int pos = 0, num = 0;
    for (int k = 0; k < digits_; ++k) pos += a.d[k] == b.d[k];
    for (int d = 1; d <= 9; ++d) num += std::min(a.n[d], b.n[d]);
    return num * 8 + pos;
  }
  std::string text(uint32_t v) const {
    Code c = code(v);
    std::string s;
    for (int k = 0; k < digits_; ++k) s += char('0' + c.d[k]);
    return s;
  }

  int digits_;
  uint32_t all_;
  std::vector<uint32_t> cand_;
  std::mt19937 rng_;
};

}  // namespace e2e
