// One run of the system, the same steps for every host: the run is
// prepared from the options (key script, captures, the end of a headless
// run), the outputs are opened (key recording, WAV, DRO), the machine is
// set up, the host's hooks are attached, the program runs, and every
// output is closed, its failures turned into the exit status. A host only
// adds what is its own: its clock, its picture and sound, its input.
#pragma once

#include <memory>
#include <string>

#include "host/key_script.h"
#include "host/machine_setup.h"
#include "host/options.h"
#include "host/session_host.h"

namespace host {

// What a host brings to a run.
class Host {
 public:
  virtual ~Host() = default;
  // Readies the host (a window opens) once the run's options are checked;
  // on failure a one-line reason, and the run ends with status 2.
  virtual std::string open(const LaunchOptions& /*options*/) { return {}; }
  // Fills in what the command line left to the host's own settings (the
  // window's settings file: the music card and the SoundFont). Called after
  // open, before the machine is set up.
  virtual void completeOptions(LaunchOptions& /*options*/) const {}
  // The hooks that drive the machine: a SessionHost with this host's clock,
  // picture, sound and input. Called once the machine is set up.
  virtual std::unique_ptr<SessionHost> start(SessionSettings settings, MachineRig& rig) = 0;
  // After the program has ended, before the outputs are closed (the hooks
  // start made are still there).
  virtual void stop(MachineRig& /*rig*/) {}
  // True for a host without a user at it: a wait for a key that the key
  // script cannot answer gets Esc, and so does the end of the script.
  virtual bool unattended() const { return false; }
  // False for a host inside another program (a frontend's core), whose
  // SIGINT and SIGTERM are that program's own.
  virtual bool catchesStopSignals() const { return true; }
  // A key script the host brings itself (a frontend's content), replayed
  // as --keys replays one when the options name none; and its name in
  // the run's messages.
  virtual const KeyScript* keyScript() const { return nullptr; }
  virtual std::string keyScriptName() const { return "the key script"; }
  // Tells the user one line of the run ("cannot write ...", "k.keys was
  // recorded with ..."): by default "walk13: LINE" on standard error.
  virtual void say(const std::string& line) const;
  // The period of the retraces this host's pages show on, or 0 when they
  // show as soon as they are done (a recording's picture counts in it).
  // Called after open.
  virtual pc::Nanos refreshPeriod() const { return 0; }
};

// The headless host: virtual machine time, no window, no sound device.
std::unique_ptr<Host> makeHeadlessHost(const LaunchOptions& options);

// Runs the system once on host; every message goes to standard error as
// one line "walk13: ...". Returns the exit status: the program's own, 2
// when the run could not be prepared, the host could not be opened or an
// output failed, 128 + the signal when SIGINT or SIGTERM ended it.
int runOnce(const LaunchOptions& options, const std::string& dataDir, Host& host);

}   // namespace host
