/*
 * Feeds scheduled tones to the sound stream in short service calls and returns the next moment to
 * wake, or nothing when there is none to wait for. The schedule's mode picks the handler, and one
 * call can pass through several: opening leads to starting, starting to writing, and a finished
 * run back to the wait for the next. The schedule decides which frames are due, the stream carries
 * them, and each stream answer goes back to the schedule. A lost stream leads back to the closed
 * state from any step.
 */
#include "console/sound/pcm_writer.hpp"

namespace veldo {

PcmWriter::PcmWriter(ModelClock clock, std::shared_ptr<PcmApi> api, std::string device, std::string missing)
    : clock_(clock), stream_(std::move(api), std::move(device)), missing_(std::move(missing)), schedule_(clock) {}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service(Clock::time_point now,
                                                               std::span<const ToneSpan> arrived) {
  ++stream_.stats().wakes;
  // Taken before the mode is read, so the handlers below decide with the new tones included.
  schedule_.take(arrived);
  switch (schedule_.mode()) {
    case StreamScheduler::Mode::closed: return service_closed(now);
    case StreamScheduler::Mode::stopped: return service_stopped(now);
    case StreamScheduler::Mode::running: return service_running(now);
  }
  return std::nullopt;
}

// The first open is tried even with no sound waiting; after that, an open needs both sound waiting
// and the reopen time reached.
std::optional<PcmWriter::Clock::time_point> PcmWriter::service_closed(Clock::time_point now) {
  const bool sound_waiting = schedule_.sound_waiting(now);
  if (!stream_.has_library()) return std::nullopt;
  if (stream_.attempted()) {
    // A dead stream is retried only while there is something to play, every few seconds.
    if (!sound_waiting) return std::nullopt;
    if (now < stream_.next_open()) return stream_.next_open();
  }
  if (!stream_.open(now)) {
    if (!sound_waiting) return std::nullopt;
    return stream_.next_open();
  }
  schedule_.opened(stream_.buffer_frames());
  // One whole buffer, allocated once per open; write() renders into its front, so a range may
  // never be longer than this.
  chunk_.assign(static_cast<std::size_t>(stream_.buffer_frames()), 0);
  return service_stopped(now);
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service_stopped(Clock::time_point now) {
  const StreamScheduler::Start start = schedule_.when_to_start(now);
  if (!start.now) return start.wake;
  if (!stream_.prepare(now)) return lost(now);
  // A sound server's prepare waits on the server: the run starts when it returns. Its fresh
  // stream's delay is not to be trusted yet, even when it gives one.
  const Clock::time_point asked = now;
  // Time may only move forward here; with no time source `now` stays as asked and `waited` is
  // false.
  if (time_source_) now = std::max(now, time_source_());
  const bool waited = now - asked >= kServerPrepare;
  // One look at the fresh stream serves both the run's start and its first writes.
  const StreamFill fill = stream_.queued(now);
  if (fill.answer == StreamAnswer::lost) return lost(now);
  schedule_.started(now,
                    fill.answer == StreamAnswer::unknown || waited ? std::nullopt : std::optional<long>(fill.delay));
  if (!schedule_.takes_early()) schedule_.may_run_dry(stream_.keep_played_silent());
  return write(now, fill);
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::service_running(Clock::time_point now) {
  if (schedule_.ran_dry(now)) {
    schedule_.end_dry_run();
    stream_.drop();
    return service_stopped(now);
  }
  const StreamFill fill = stream_.queued(now);
  if (fill.answer == StreamAnswer::lost) return lost(now);
  return write(now, fill);
}

std::optional<PcmWriter::Clock::time_point> PcmWriter::write(Clock::time_point now, const StreamFill& fill) {
  schedule_.fill(now, fill);
  // `now` stays fixed through the loop. The device may take fewer frames than were rendered, or
  // none, so the schedule is told the answer before it is asked for the next range.
  while (const auto range = schedule_.next_write(now)) {
    const std::span<std::int16_t> chunk(chunk_.data(), static_cast<std::size_t>(range->count));
    schedule_.synth().render(range->first, chunk);
    const StreamFill written = stream_.write(now, chunk);
    if (written.answer == StreamAnswer::lost) return lost(now);
    schedule_.wrote(now, written, chunk);
  }
  // Judged by the delay seen at the last queued() look, not by the frames just written.
  if (stream_.check_stall(now)) return lost(now);
  const StreamScheduler::Finish finish = schedule_.finish(now, stream_.stall_deadline());
  if (!finish.end_run) return finish.wake;
  stream_.drop();
  return service_stopped(now);
}

// The give-up has already moved the next open on, so this does not reopen at once: lost at 10 s,
// it returns 13 s if sound is waiting, otherwise nothing.
std::optional<PcmWriter::Clock::time_point> PcmWriter::lost(Clock::time_point now) {
  schedule_.lost();
  return service_closed(now);
}

void PcmWriter::close() {
  stream_.close();
  schedule_.closed();
}

SoundHealth PcmWriter::health() const {
  SoundHealth h;
  health_into(h);
  return h;
}

// The line is rebuilt only when its kind changes, and is filled in even when all is well;
// status_line() decides whether it is shown.
void PcmWriter::health_into(SoundHealth& h) const {
  h.device_open = stream_.is_open();
  h.unheard = schedule_.unheard();
  h.waiting.reset();
  if (!h.device_open && schedule_.earliest_unwritten() != nullptr) h.waiting = *schedule_.earliest_unwritten();
  const int kind = !stream_.has_library() ? 0 : !stream_.ever_opened() ? 1 : 2;
  if (kind != line_kind_) {
    line_kind_ = kind;
    if (kind == 0) {
      line_ = "veldo: " + (missing_.empty() ? std::string("no sound library was available") : missing_) +
              "; the workout ran silently";
    } else if (kind == 1) {
      line_ = "veldo: no sound device was available; the workout ran silently";
    } else {
      line_ = "veldo: sound was lost for a while; some tones were not heard";
    }
  }
  h.line = line_;
}

std::string PcmWriter::status_line(Clock::time_point now) const {
  const SoundHealth h = health();
  // A tone waiting for a closed device counts once its time has come: due at 12 s, it gives no
  // line at 10 s.
  const bool due = h.unheard || (h.waiting && clock_.at(*h.waiting) <= now);
  return due ? h.line : "";
}

}  // namespace veldo
