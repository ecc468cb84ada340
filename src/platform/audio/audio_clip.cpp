#include "platform/audio/audio_clip.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gb {

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------
namespace {

// The whole file's pages, each with its checksum, and the stream's end page:
// the decoder skips a damaged page and stops at a cut without a word, so a
// clip cut short would play short. Empty when the file is whole.
std::string checkPages(FILE* f) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_page page;
  bool ended = false, damaged = false;
  long pages = 0;
  for (;;) {
    int got = ogg_sync_pageout(&sync, &page);
    if (got < 0) {
      damaged = true;  // bytes that are not a whole page with its checksum
      continue;
    }
    if (got > 0) {
      ++pages;
      if (ended) damaged = true;  // anything after the end page
      if (ogg_page_eos(&page)) ended = true;
      continue;
    }
    char* buf = ogg_sync_buffer(&sync, 65536);
    size_t n = buf ? std::fread(buf, 1, 65536, f) : 0;
    if (n == 0) break;
    ogg_sync_wrote(&sync, static_cast<long>(n));
  }
  // Bytes left over: a page cut off by the end of the file.
  const bool leftover = sync.fill > sync.returned;
  ogg_sync_clear(&sync);
  std::rewind(f);
  if (damaged) return "damaged Ogg data (a page fails its checksum)";
  if (pages > 0 && (!ended || leftover)) return "cut short (the stream has no end)";
  return "";
}

}  // namespace

AudioClipPtr decodeOgg(const std::string& file, const std::string& name, std::string& error,
                       bool samples) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    error = file + ": no such sound file";
    return nullptr;
  }
  // Checked whole in every run, headless too, where the samples are not decoded.
  if (std::string why = checkPages(f); !why.empty()) {
    std::fclose(f);
    error = file + ": " + why;
    return nullptr;
  }
  OggVorbis_File vf;
  // ov_open takes the FILE over, and closes it in ov_clear.
  if (ov_open(f, &vf, nullptr, 0) != 0) {
    std::fclose(f);
    error = file + ": not an Ogg Vorbis file";
    return nullptr;
  }
  auto clip = std::make_shared<AudioClip>();
  clip->name = name;
  vorbis_info* info = ov_info(&vf, -1);
  if (!info || (info->channels != 1 && info->channels != 2) || info->rate != AudioClip::kRate) {
    error = file + ": must be mono or stereo at 44100 Hz";
    ov_clear(&vf);
    return nullptr;
  }
  const int channels = info->channels;
  if (!samples) {
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    ov_clear(&vf);
    if (total <= 0) {
      error = file + ": holds no sound";
      return nullptr;
    }
    clip->headerFrames = static_cast<size_t>(total);
    return clip;
  }
  std::vector<int16_t> buf(8192);
  int section = 0;
  for (;;) {
    long n =
        ov_read(&vf, reinterpret_cast<char*>(buf.data()), int(buf.size() * 2), 0, 2, 1, &section);
    if (n == 0) break;
    if (n < 0) {
      error = file + ": damaged Ogg Vorbis data";
      ov_clear(&vf);
      return nullptr;
    }
    // A chained stream may change its layout; this game writes one section.
    vorbis_info* vi = ov_info(&vf, section);
    if (!vi || vi->channels != channels) {
      error = file + ": the channel count changes inside the file";
      ov_clear(&vf);
      return nullptr;
    }
    size_t count = size_t(n) / 2;
    if (channels == 2) {
      clip->samples.insert(clip->samples.end(), buf.begin(), buf.begin() + long(count));
    } else {
      for (size_t i = 0; i < count; ++i) {
        clip->samples.push_back(buf[i]);
        clip->samples.push_back(buf[i]);
      }
    }
  }
  ov_clear(&vf);
  if (clip->frames() == 0) {
    error = file + ": holds no sound";
    return nullptr;
  }
  return clip;
}

// ---------------------------------------------------------------------------
// Music mixer
// ---------------------------------------------------------------------------
void MusicMixer::Ramp::to(float t, float seconds) {
  target = t;
  // The step is per output frame: going from 1 to 0 in 0.5 s takes 22050 frames. The minimum of
  // one frame prevents a division by zero, and a zero duration also jumps to the target at once.
  float frames = std::max(1.0f, seconds * float(AudioClip::kRate));
  step = (target - value) / frames;
  if (seconds <= 0.0f) value = target;
}

void MusicMixer::play(AudioClipPtr clip, float volume, float fadeSeconds) {
  std::lock_guard<std::mutex> lock(mu_);
  // The newest track is already this clip and not leaving, so only its gain moves and its position
  // is kept.
  if (!tracks_.empty() && !tracks_.back().leaving && tracks_.back().clip == clip) {
    tracks_.back().gain.to(volume, fadeSeconds);
    return;
  }
  for (Track& t : tracks_) {
    t.leaving = true;
    t.gain.to(0.0f, fadeSeconds);
  }
  // A null or empty clip therefore acts as a stop: the old tracks are already fading, and render()
  // never meets a clip without frames.
  if (!clip || clip->frames() == 0) return;
  Track t;
  t.clip = std::move(clip);
  t.gain.value = fadeSeconds > 0.0f ? 0.0f : volume;
  t.gain.to(volume, fadeSeconds);
  tracks_.push_back(std::move(t));
}

void MusicMixer::stop(float fadeSeconds) {
  std::lock_guard<std::mutex> lock(mu_);
  for (Track& t : tracks_) {
    t.leaving = true;
    t.gain.to(0.0f, fadeSeconds);
  }
}

void MusicMixer::setSwitch(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  // With nothing playing there is nothing to fade: the switch holds at once.
  if (switch_.target != (on ? 1.0f : 0.0f))
    switch_.to(on ? 1.0f : 0.0f, tracks_.empty() ? 0.0f : kSwitchFade);
}

void MusicMixer::setPaused(bool paused) {
  std::lock_guard<std::mutex> lock(mu_);
  paused_ = paused;
  pause_.to(paused ? 0.0f : 1.0f, kPauseFade);
}

void MusicMixer::setDuck(float level, float seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  duck_.to(level, seconds);
}

void MusicMixer::render(int16_t* out, int frames) {
  std::lock_guard<std::mutex> lock(mu_);
  for (int i = 0; i < frames; ++i) {
    // The three ramps advance once per output frame, outside the track loop, so their speed does
    // not depend on how many tracks play.
    float master = switch_.next() * pause_.next() * duck_.next();
    // Silenced and meant to stay so: hold every position, so that the music
    // comes back where it stopped.
    if (master == 0.0f && (switch_.target == 0.0f || pause_.target == 0.0f)) {
      out[2 * i] = out[2 * i + 1] = 0;
      continue;
    }
    float l = 0, r = 0;
    for (Track& t : tracks_) {
      float g = t.gain.next() * master;
      const int16_t* s = t.clip->samples.data() + 2 * t.pos;
      l += float(s[0]) * g;
      r += float(s[1]) * g;
      if (++t.pos == t.clip->frames()) t.pos = 0;  // the loop: to the sample
    }
    // Overlapping tracks can exceed 16 bits, so the sum is clamped instead of wrapping: 30000 +
    // 10000 gives 32767.
    out[2 * i] = int16_t(std::clamp(std::lround(l), -32768L, 32767L));
    out[2 * i + 1] = int16_t(std::clamp(std::lround(r), -32768L, 32767L));
  }
  // Tracks are removed after the buffer, not while the loop walks them. A new track also starts at
  // gain 0, so `leaving` must be tested too.
  std::erase_if(tracks_, [](const Track& t) { return t.leaving && t.gain.value == 0.0f; });
}

AudioClipPtr MusicMixer::current() const {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = tracks_.rbegin(); it != tracks_.rend(); ++it)
    if (!it->leaving) return it->clip;
  return nullptr;
}

bool MusicMixer::audible() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Judged by the switch and pause targets, not their current values: it turns false as soon as
  // the music is switched off or paused, though the fade may still be heard.
  bool any = std::any_of(tracks_.begin(), tracks_.end(),
                         [](const Track& t) { return !t.leaving || t.gain.value > 0.0f; });
  return any && switch_.target > 0.0f && pause_.target > 0.0f;
}

bool MusicMixer::paused() const {
  std::lock_guard<std::mutex> lock(mu_);
  return paused_;
}

}  // namespace gb
