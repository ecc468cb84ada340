/*
 * Defines the shared tables declared in the header; Rank_Reward covers nine places, so .at()
 * throws for a tenth.
 */
#include "foundation/cfg.h"

namespace gb {

const std::vector<float> Cfg::Rank_Reward = {50, 20, 20, 20, 20, 20, 20, 20, 20};

const std::vector<std::string> Cfg::names = {
    "Afra", "Agatha", "Agnes", "Ben",  "Bob",  "Dick",   "David", "Glen", "Ken",
    "Sam",  "Hunk",   "Hugo",  "Neil", "Mike", "Jack",   "Lee",   "Owen", "Nick",
    "Lvan", "Tom",    "Todd",  "Rock", "Sam",  "Alexia", "Scott"};

}  // namespace gb
