// A code-breaker for the game: keeps every series (digits 1..9, repeats allowed) that agrees
// with all the rows seen so far and picks the next guess among them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace e2e {

struct Counts {
  int numbers;    // digits present, wherever placed (each secret digit used once)
  int positions;  // digits in the right place
  bool operator==(const Counts& o) const { return numbers == o.numbers && positions == o.positions; }
};

// The two counts of GUESS against SECRET, both strings of digits of the same length.
Counts score(const std::string& guess, const std::string& secret);

class Solver {
 public:
  explicit Solver(int digits, uint32_t seed = 20261222);
  // The next guess: a series that agrees with every row so far.
  std::string next_guess();
  // What the board showed for a guess.
  void feedback(const std::string& guess, Counts shown);
  size_t candidates() const { return cand_.size(); }

 private:
  int digits_;
  std::vector<std::string> cand_;
  std::mt19937 rng_;
};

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

inline Solver::Solver(int digits, uint32_t seed) : digits_(digits), rng_(seed) {
  std::string s(size_t(digits), '1');
  for (;;) {
    cand_.push_back(s);
    int k = digits - 1;
    while (k >= 0 && s[size_t(k)] == '9') s[size_t(k--)] = '1';
    if (k < 0) break;
    ++s[size_t(k)];
  }
}

inline std::string Solver::next_guess() {
  if (cand_.size() <= 2) return cand_.front();
  // Minimax: of a pool of guesses, the one whose largest group of remaining candidates
  // (those that would show the same counts) is smallest; a candidate wins a tie, since it
  // may be the secret itself. Small levels look at every series, large ones at samples.
  auto random_code = [&] {
    std::string s;
    for (int k = 0; k < digits_; ++k) s += char('1' + rng_() % 9);
    return s;
  };
  size_t all = 1;
  for (int k = 0; k < digits_; ++k) all *= 9;
  std::vector<std::string> pool, judges;
  if (all <= 1000) {
    Solver every(digits_);
    pool = every.cand_;
  } else {
    std::sample(cand_.begin(), cand_.end(), std::back_inserter(pool), 150, rng_);
    for (int i = 0; i < 150; ++i) pool.push_back(random_code());
  }
  if (cand_.size() <= 2000) judges = cand_;
  else std::sample(cand_.begin(), cand_.end(), std::back_inserter(judges), 2000, rng_);
  std::string best;
  size_t best_worst = SIZE_MAX, best_squares = SIZE_MAX;
  bool best_is_cand = false;
  for (auto& g : pool) {
    size_t groups[100] = {};
    size_t worst = 0, squares = 0;
    for (auto& j : judges) {
      Counts c = score(g, j);
      worst = std::max(worst, ++groups[c.numbers * 10 + c.positions]);
    }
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
  return best;
}

inline void Solver::feedback(const std::string& guess, Counts shown) {
  std::vector<std::string> keep;
  for (auto& s : cand_)
    if (score(guess, s) == shown) keep.push_back(s);
  cand_.swap(keep);
}

}  // namespace e2e
