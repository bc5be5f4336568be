/*
 * Turns single MIDI bytes into ALSA sequencer events and delivers them to one connected port. open
 * builds the whole connection in a local Seq and moves it into seq_ as its last step, so seq_ is
 * either null or complete. send relies on that and tests nothing but the pointer. Without
 * WALK13_HAVE_ALSA, open returns a reason and send drops its byte.
 */
#include "host/alsa_midi_out.h"

#include <sys/stat.h>

#ifdef WALK13_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace host {

#ifdef WALK13_HAVE_ALSA
namespace {
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
}   // namespace

// Owns the ALSA handles, so each early return in open releases whatever existed by then. The
// encoder is made last and may still be null here; the port goes with the client when the
// sequencer is closed.
struct AlsaMidiOut::Seq {
  snd_seq_t* seq = nullptr;
  snd_midi_event_t* encoder = nullptr;
  int port = -1;
  ~Seq() {
    if (encoder != nullptr) snd_midi_event_free(encoder);
    if (seq != nullptr) snd_seq_close(seq);
  }
};
#else
struct AlsaMidiOut::Seq {};
#endif

AlsaMidiOut::AlsaMidiOut() = default;
AlsaMidiOut::~AlsaMidiOut() { close(); }

bool AlsaMidiOut::isOpen() const { return seq_ != nullptr; }

std::string AlsaMidiOut::open(const std::string& address) {
  // Any earlier connection ends first, so a failed open leaves the object closed.
  close();
  const std::string nothing = "--midi-out " + address + ": ";
  const std::string tail = "; no MIDI is sent there";
#ifdef WALK13_HAVE_ALSA
  struct stat st {};
  if (::stat("/dev/snd/seq", &st) != 0)
    return nothing + "this machine has no ALSA sequencer (/dev/snd/seq is missing: load the snd-seq module)" + tail;
  auto seq = std::make_unique<Seq>();
  // ALSA's library reports its failures at length on the standard error;
  // the line returned here says what matters.
  snd_lib_error_set_handler(quietAlsa);
  if (int err = snd_seq_open(&seq->seq, "default", SND_SEQ_OPEN_OUTPUT, 0); err < 0)
    return nothing + "cannot open the ALSA sequencer (" + snd_strerror(err) + ")" + tail;
  snd_seq_set_client_name(seq->seq, "walk13");
  seq->port = snd_seq_create_simple_port(seq->seq, "MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                         SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (seq->port < 0) return nothing + "cannot make a sequencer port (" + snd_strerror(seq->port) + ")" + tail;
  snd_seq_addr_t to{};
  if (int err = snd_seq_parse_address(seq->seq, &to, address.c_str()); err < 0)
    return nothing + "no such sequencer port (see aconnect -l)" + tail;
  if (int err = snd_seq_connect_to(seq->seq, seq->port, to.client, to.port); err < 0)
    return nothing + "cannot connect to it (" + snd_strerror(err) + ")" + tail;
  if (int err = snd_midi_event_new(256, &seq->encoder); err < 0)
    return nothing + "cannot start the MIDI encoder (" + snd_strerror(err) + ")" + tail;
  seq_ = std::move(seq);
  return {};
#else
  return nothing + "this build has no ALSA sequencer support" + tail;
#endif
}

void AlsaMidiOut::send(std::uint8_t byte) {
#ifdef WALK13_HAVE_ALSA
  if (seq_ == nullptr) return;
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  // The encoder gathers bytes and returns 1 with the one that completes an event: for 90 3C 40 the
  // first two calls stop here and the third sends the note.
  if (snd_midi_event_encode_byte(seq_->encoder, byte, &ev) != 1) return;
  snd_seq_ev_set_source(&ev, seq_->port);
  snd_seq_ev_set_subs(&ev);
  // Direct events bypass the queues, and output_direct bypasses the output buffer, so nothing
  // needs draining.
  snd_seq_ev_set_direct(&ev);
  snd_seq_event_output_direct(seq_->seq, &ev);
#else
  (void)byte;
#endif
}

void AlsaMidiOut::close() { seq_.reset(); }

}   // namespace host
