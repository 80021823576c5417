#pragma once

// Why a sound file could not be played, for the player's message.
enum class SoundFailure { None, Missing, Unreadable, UnknownFormat, Damaged, Unsupported };

inline const char* SoundFailureText(SoundFailure f) {
  switch (f) {
    case SoundFailure::None: return "no failure";
    case SoundFailure::Missing: return "missing";
    case SoundFailure::Unreadable: return "unreadable";
    case SoundFailure::UnknownFormat: return "unknown format";
    case SoundFailure::Damaged: return "damaged";
    case SoundFailure::Unsupported: return "unsupported";
  }
  return "unknown";
}
