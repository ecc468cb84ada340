// The sound builder: the music is in key and loops without a seam, and the
// committed clips are what the builder makes, within the level limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "sound_builder.h"

namespace sb {
namespace {

namespace fs = std::filesystem;
const std::string kAudio = std::string(GB_CONTENT_SOURCE_DIR) + "/Audio";

int pitchClass(int midi) {
  return ((midi % 12) + 12) % 12;
}

TEST(SoundBuilderScores, EveryNoteIsInItsKeyAndTheBassOnTheBarsChord) {
  for (const Score& s : scores()) {
    SCOPED_TRACE(s.name + " in " + s.key.name);
    ASSERT_FALSE(s.notes.empty());
    std::vector<int> scale = s.key.scale();
    ASSERT_EQ(scale.size(), 7u);
    int melodyNotes = 0;
    for (const Note& n : s.notes) {
      EXPECT_TRUE(s.key.contains(n.midi)) << "note " << n.midi << " at beat " << n.beat;
      EXPECT_GE(n.beat, 0.0);
      EXPECT_LT(n.beat, s.beats);
      if (n.voice == Voice::Lead) ++melodyNotes;
      if (n.voice != Voice::Bass || s.barChords.empty()) continue;
      // The bass plays the bar's triad: root, third or fifth.
      size_t bar = size_t(n.beat / 4);
      ASSERT_LT(bar, s.barChords.size());
      int chord = s.barChords[bar];
      std::vector<int> triad;
      for (int d : {chord, chord + 2, chord + 4}) triad.push_back(scale[size_t(d % 7)]);
      EXPECT_NE(std::find(triad.begin(), triad.end(), pitchClass(n.midi)), triad.end())
          << "bass " << n.midi << " in bar " << bar;
    }
    EXPECT_GT(melodyNotes, 4) << "a melody";
    EXPECT_FALSE(s.hits.empty()) << "a beat";
    if (s.loop) {
      EXPECT_EQ(s.beats % 4, 0) << "whole bars, so the beat goes on across the loop";
      // A whole number of samples a beat keeps every loop the same length.
      double beatFrames = 60.0 / s.bpm * kRate;
      EXPECT_EQ(beatFrames, std::floor(beatFrames));
    } else {
      // Jingles end on the tonic.
      auto last =
          std::max_element(s.notes.begin(), s.notes.end(), [](const Note& a, const Note& b) {
            return a.voice != Voice::Lead || (b.voice == Voice::Lead && a.beat < b.beat);
          });
      EXPECT_EQ(pitchClass(last->midi), s.key.tonic);
    }
  }
}

TEST(SoundBuilderScores, KeysHaveTheirSevenNotes) {
  struct Case {
    Key key;
    std::vector<int> scale;
  } cases[] = {
      {{0, false, "C major"}, {0, 2, 4, 5, 7, 9, 11}},
      {{9, true, "A minor"}, {9, 11, 0, 2, 4, 5, 7}},
      {{0, true, "C minor"}, {0, 2, 3, 5, 7, 8, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key.scale(), c.scale) << c.key.name;
  EXPECT_FALSE(Key({0, false, "C major"}).contains(61));  // C sharp
  EXPECT_TRUE(Key({0, false, "C major"}).contains(-12));  // a C far below
}

// A loop is seamless when playing it twice sounds like the music played on:
// the clip must equal the second time round of the same score written out
// twice. (Four bars of each track, to keep the test quick.)
TEST(SoundBuilderRender, LoopsPlayOnWithoutASeam) {
  for (const Score& full : scores()) {
    if (!full.loop) continue;
    SCOPED_TRACE(full.name);
    Score once = full;
    once.beats = 16;
    std::erase_if(once.notes, [](const Note& n) { return n.beat >= 16; });
    std::erase_if(once.hits, [](const Hit& h) { return h.beat >= 16; });
    Score twice = once;
    twice.beats = 32;
    for (Note n : once.notes) {
      n.beat += 16;
      twice.notes.push_back(n);
    }
    for (Hit h : once.hits) {
      h.beat += 16;
      twice.hits.push_back(h);
    }
    Clip a = renderScore(once);
    Clip b = renderScore(twice);
    ASSERT_EQ(b.frames(), 2 * a.frames());
    float worst = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
      worst = std::max(worst, std::abs(a.samples[i] - b.samples[a.samples.size() + i]));
    EXPECT_LT(worst, 1e-4f);
    // And the loop length is the score's, to the sample.
    EXPECT_EQ(a.frames(), size_t(std::lround(16 * 60.0 / full.bpm * kRate)));
  }
}

// ---------------------------------------------------------------------------
// The committed clips
// ---------------------------------------------------------------------------
class SoundBuilderOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("gb_sounds_" + std::to_string(::getpid())));
    built_ = new std::vector<Built>();
    std::string error;
    ok_ = buildAll(dir_->string(), *built_, error);
    if (!ok_) ADD_FAILURE() << error;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete built_;
  }
  static std::string bytes(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static inline fs::path* dir_ = nullptr;
  static inline std::vector<Built>* built_ = nullptr;
  static inline bool ok_ = false;
};

TEST_F(SoundBuilderOutput, ARebuildGivesTheCommittedFiles) {
  ASSERT_TRUE(ok_);
  for (const Built& b : *built_) {
    fs::path committed = fs::path(kAudio) / (b.name + ".ogg");
    ASSERT_TRUE(fs::exists(committed)) << committed << ": run build/sound_builder";
    EXPECT_TRUE(bytes(committed) == bytes(*dir_ / (b.name + ".ogg")))
        << committed << " differs from what tools/sound_builder makes: rebuild it";
  }
}

TEST_F(SoundBuilderOutput, CommittedClipsKeepThePeakLoudnessAndSizeLimits) {
  ASSERT_TRUE(ok_);
  std::map<bool, std::vector<double>> loudness;  // by group: music or effects
  uintmax_t total = 0;
  for (const Built& b : *built_) {
    std::vector<float> pcm;
    int channels = 0;
    std::string error;
    fs::path file = fs::path(kAudio) / (b.name + ".ogg");
    ASSERT_TRUE(readOgg(file.string(), pcm, channels, error)) << error;
    Level l = measure(pcm);
    EXPECT_LE(l.peakDb, kPeakLimitDb) << b.name;
    EXPECT_GT(l.rmsDb, -40.0) << b.name << " is nearly silent";
    // A ride effect stands its stated lift above its group.
    loudness[b.music].push_back(l.rmsDb - b.louderDb);
    total += fs::file_size(file);
  }
  for (auto& [music, levels] : loudness) {
    auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
    // Within +-3 dB of one level: the whole spread within 6 dB, and here
    // much tighter.
    EXPECT_LE(*hi - *lo, 1.5) << (music ? "music" : "effects");
  }
  uintmax_t everything = 0;
  for (const auto& e : fs::directory_iterator(kAudio)) everything += e.file_size();
  EXPECT_LT(everything, 3u * 1024 * 1024);
  EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace sb
