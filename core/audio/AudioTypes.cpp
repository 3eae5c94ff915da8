/*
 * Binds the audio components' members to the names that data and scripts use for them, on the
 * registry it is handed. Each builder chain pairs a string with a member pointer, so renaming a
 * C++ member leaves the outside name as it was.
 */
#include "core/audio/AudioTypes.h"

#include "core/audio/AudioFilters.h"
#include "core/audio/AudioSource.h"
#include "core/runtime/TypeBuilder.h"

namespace kx {

void RegisterAudioTypes(TypeRegistry& reg) {
    // isPlaying is computed from the playing state on every read, and no setter is given for it;
    // Play, Stop and the other actions are what change that state.
    TypeBuilder<AudioSource>(reg, "AudioSource")
        .Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("loop", &AudioSource::loop)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("time", &AudioSource::time)
        .Field("minDistance", &AudioSource::minDistance)
        .Field("maxDistance", &AudioSource::maxDistance)
        .Field("spatialBlend", &AudioSource::spatialBlend)
        .Field("dopplerLevel", &AudioSource::dopplerLevel)
        .Field("ignoreListenerPause", &AudioSource::ignoreListenerPause)
        .Field("ignoreListenerVolume", &AudioSource::ignoreListenerVolume)
        .Field("outputMixerGroup", &AudioSource::outputMixerGroup)
        .Field("mute", &AudioSource::mute)
        .Property("isPlaying", [](const AudioSource& s) { return Json(s.IsPlaying()); })
        .Action("Play", &AudioSource::Play)
        .Action("Stop", &AudioSource::Stop)
        .Action("Pause", &AudioSource::Pause)
        .Action("UnPause", &AudioSource::UnPause)
        .Action("PlayOneShot", &AudioSource::PlayOneShot);
    TypeBuilder<AudioLowPassFilter>(reg, "AudioLowPassFilter")
        .Field("cutoffFrequency", &AudioLowPassFilter::cutoffFrequency)
        .Field("lowpassResonanceQ", &AudioLowPassFilter::lowpassResonanceQ);
    // Both filters publish a cutoffFrequency, but each binds its own member; only the resonance
    // names differ.
    TypeBuilder<AudioHighPassFilter>(reg, "AudioHighPassFilter")
        .Field("cutoffFrequency", &AudioHighPassFilter::cutoffFrequency)
        .Field("highpassResonanceQ", &AudioHighPassFilter::highpassResonanceQ);
}

}  // namespace kx
