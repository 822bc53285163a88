// Command handlers, one per command of the table. Each prints its own output
// and returns its error; the shell and main print it with Fail.
#pragma once

#include "app/app.h"

namespace quoll::app {

#define QUOLL_HANDLERS(X)                                                                         \
  X(cmdFeed) X(cmdMore) X(cmdTop) X(cmdBack) X(cmdThread) X(cmdView) X(cmdDownload) X(cmdPlay)    \
  X(cmdSearch) X(cmdTag) X(cmdTrends) X(cmdNotifs) X(cmdHide) X(cmdPost) X(cmdReply) X(cmdQuote)  \
  X(cmdRepost) X(cmdUnrepost) X(cmdLike) X(cmdUnlike) X(cmdDelete) X(cmdPoll) X(cmdVote)          \
  X(cmdCompose) X(cmdScheduled) X(cmdDrafts) X(cmdBoost) X(cmdGIF) X(cmdEmote) X(cmdAttach)       \
  X(cmdUser) X(cmdFollow) X(cmdUnfollow) X(cmdFollowers) X(cmdFollows) X(cmdDM) X(cmdSave)        \
  X(cmdInbox) X(cmdKeys) X(cmdRegister) X(cmdLogin) X(cmdPassword) X(cmdLogout) X(cmdEdit)        \
  X(cmdStats) X(cmdStatus) X(cmdDevices) X(cmdArchive) X(cmdSet) X(cmdFonts) X(cmdVersion)        \
  X(cmdClear) X(cmdBadApple) X(cmdHelp) X(cmdQuit)

#define QUOLL_DECLARE_HANDLER(name) Status name(App& a, const Call& c);
QUOLL_HANDLERS(QUOLL_DECLARE_HANDLER)
#undef QUOLL_DECLARE_HANDLER

// The interactive shell: banner, greeting, prompt loop. Returns when the user
// leaves; an error is fatal.
Status runShell(App& a);

}  // namespace quoll::app
