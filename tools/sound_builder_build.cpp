// The whole build: every clip synthesised, normalised, encoded, decoded again
// and measured.
#include <cmath>
#include <filesystem>

#include "sound_builder.h"

namespace sb {

bool buildAll(const std::string& dir, std::vector<Built>& out, std::string& error) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  std::vector<Clip> clips;
  for (const Score& s : scores()) clips.push_back(renderScore(s));
  for (Clip& c : effects()) clips.push_back(std::move(c));
  for (Clip& c : clips) {
    normalise(c, (c.music ? kMusicRmsDb : kEffectRmsDb) + c.louderDb);
    const std::string file = dir + "/" + c.name + ".ogg";
    // Music is long and sits under everything: the lower quality keeps the
    // download small; short effects can afford more.
    const float quality = c.music ? 0.1f : 0.3f;
    Built b;
    b.name = c.name;
    b.what = c.what;
    b.music = c.music;
    b.louderDb = c.louderDb;
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!writeOgg(c, file, quality, error)) return false;
      std::vector<float> back;
      int channels = 0;
      if (!readOgg(file, back, channels, error)) return false;
      b.level = measure(back);
      b.seconds = double(back.size()) / channels / kRate;
      if (b.level.peakDb <= kPeakLimitDb - 0.1) break;
      // Lossy coding overshoots a little: lower the clip by the excess.
      float g = std::pow(10.0f, float(kPeakLimitDb - 0.3 - b.level.peakDb) / 20.0f);
      for (float& v : c.samples) v *= g;
    }
    b.bytes = fs::file_size(file);
    out.push_back(b);
  }
  return true;
}

}  // namespace sb
