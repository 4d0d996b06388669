/* The options of corvane-sim, declared once: getopt_long and --help both read one table. */
#ifndef HOST_OPTIONS_H_
#define HOST_OPTIONS_H_

#include <string>

enum class Mode { Terminal, Pty, Script, Web };

struct Settings {
  Mode mode = Mode::Terminal;
  bool atOnce = false;
  bool viewLines = false;
  std::string script;
  std::string web; /* [ADDR:]PORT */
  std::string trace;
  std::string record;
  std::string vcd;
  double speed = 1.0; /* virtual seconds per wall second; 0: as fast as possible */
  bool speedGiven = false;
  bool stats = false;
  std::string image; /* the product image for the simulated KL25Z; empty: the host's firmware */
  bool help = false;
  bool version = false;
};

/* Reads the command line into `settings`; false with the reason in `refusal` (an unknown option, a
 * missing or malformed value, a stray argument, options that exclude each other). The reason quotes
 * at most a short, escaped excerpt of what was given. */
bool ParseOptions(int argc, char *const *argv, Settings &settings, std::string &refusal);

/* What --help prints. */
std::string HelpText();

#endif /* HOST_OPTIONS_H_ */
