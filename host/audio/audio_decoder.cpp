// The working audio from a stream decoder, and the report that turns damage
// met on the way into one warning, or a bad file into one error.
#include "host/audio/audio_decoder.h"

#include <algorithm>
#include <cstdio>

#include "host/common/error.h"
#include "host/common/number_text.h"

namespace trevo {
namespace {

StreamOptions workingFormat(const DecoderOptions& options)
{
  return {options.audioStream, SoundFormat{kWorkingRate, 2, 0x3}};
}

}  // namespace

AudioDecoder::AudioDecoder(const std::filesystem::path& file, DecoderOptions options)
    : stream_(file, workingFormat(options)),
      start_(std::max<std::int64_t>(0, options.startSample)),
      warn_(std::move(options.warn))
{
  stream_.startAt(start_);
}

AudioDecoder::AudioDecoder(std::span<const std::uint8_t> bytes, std::string name, DecoderOptions options)
    : stream_(bytes, std::move(name), workingFormat(options)),
      start_(std::max<std::int64_t>(0, options.startSample)),
      warn_(std::move(options.warn))
{
  stream_.startAt(start_);
}

AudioDecoder::~AudioDecoder() = default;

std::size_t AudioDecoder::read(std::span<float> left, std::span<float> right)
{
  float* planes[2] = {left.data(), right.data()};
  const std::size_t got = stream_.read(planes, std::min(left.size(), right.size()));
  if (got == 0 && !reported_) report();
  return got;
}

void AudioDecoder::report()
{
  reported_ = true;
  const std::string& name = stream_.name();
  const DecodeDamage& damage = stream_.damage();
  const double decoded = static_cast<double>(stream_.decodedSamples()) / kWorkingRate;
  if (!stream_.anyDecoded()) {
    if (damage.firstAt) throw Error(name + ": no audio could be decoded (corrupt or not an audio file)");
    throw Error(name + ": no audio in the file (zero length)");
  }
  // Containers that state their length show a cut-off file as one that ends
  // early; allow for encoder padding and rounding in the stated figure.
  const std::optional<double> declared = stream_.declaredSeconds();
  const bool endsEarly = declared && decoded < *declared - std::max(0.25, *declared * 0.02);
  if (!warn_) return;
  if (endsEarly || damage.brokeOff) {
    const std::string of = declared ? " of " + secondsText(*declared) : std::string();
    warn_(name + ": truncated or damaged: the audio breaks off at " + secondsText(decoded) + of +
          "; using the part that decodes");
  } else if (damage.firstAt) {
    warn_(name + ": damaged audio at " + secondsText(*damage.firstAt) + "; skipped " + std::to_string(damage.packets) +
          (damage.packets == 1 ? " packet" : " packets") + " that would not decode");
  }
}

std::optional<std::int64_t> AudioDecoder::expectedSamples() const
{
  const auto declared = stream_.declaredSeconds();
  if (!declared) return std::nullopt;
  return std::max<std::int64_t>(0, secondsToSamples(*declared) - start_);
}

const std::string& AudioDecoder::name() const noexcept
{
  return stream_.name();
}

std::optional<double> AudioDecoder::statedSeconds() const noexcept
{
  return stream_.declaredSeconds();
}

}  // namespace trevo
