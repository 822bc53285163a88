// The command table, the tokenizer and the dispatch of a typed line.
//
// To add a command: write its handler (Status cmdX(App&, const Call&)) in the
// file of its concern, declare it in the list below, give it a row in the
// table, and test it beside the handler.
#include "app/commands.h"

#include <unordered_map>

#include "app/app.h"
#include "base/text.h"

namespace quoll::app {

// The handlers, defined in the files of their concerns.
Status cmdFeed(App&, const Call&);      // feeds.cpp
// The handlers are declared here rather than through a header, so each definition must match this
// signature and namespace exactly; a mismatch only shows up as an undefined symbol at link time.
Status cmdSearch(App&, const Call&);    // feeds.cpp
Status cmdTag(App&, const Call&);       // feeds.cpp
Status cmdMore(App&, const Call&);      // feeds.cpp
Status cmdTop(App&, const Call&);       // history.cpp
Status cmdBack(App&, const Call&);      // history.cpp
Status cmdThread(App&, const Call&);    // thread.cpp
Status cmdView(App&, const Call&);      // media.cpp
Status cmdTrends(App&, const Call&);    // notifs.cpp
Status cmdNotifs(App&, const Call&);    // notifs.cpp
Status cmdHide(App&, const Call&);      // actions.cpp
Status cmdLike(App&, const Call&);      // actions.cpp
Status cmdUnlike(App&, const Call&);    // actions.cpp
Status cmdRepost(App&, const Call&);    // actions.cpp
Status cmdUnrepost(App&, const Call&);  // actions.cpp
Status cmdDelete(App&, const Call&);    // actions.cpp
Status cmdEmote(App&, const Call&);     // emote.cpp
Status cmdUser(App&, const Call&);      // people.cpp
Status cmdFollow(App&, const Call&);    // people.cpp
Status cmdUnfollow(App&, const Call&);  // people.cpp
Status cmdFollowers(App&, const Call&); // people.cpp
Status cmdFollows(App&, const Call&);   // people.cpp
Status cmdRegister(App&, const Call&);  // account.cpp
Status cmdLogin(App&, const Call&);     // account.cpp
Status cmdPassword(App&, const Call&);  // account.cpp
Status cmdLogout(App&, const Call&);    // account.cpp
Status cmdEdit(App&, const Call&);      // account.cpp
Status cmdStatus(App&, const Call&);    // account.cpp
Status cmdVersion(App&, const Call&);   // version.cpp
Status cmdHelp(App&, const Call&);      // help.cpp
Status cmdBoost(App&, const Call&);     // promotion.cpp
Status cmdStats(App&, const Call&);     // promotion.cpp
Status cmdPost(App&, const Call&);      // compose.cpp
Status cmdReply(App&, const Call&);     // compose.cpp
Status cmdQuote(App&, const Call&);     // compose.cpp
Status cmdAttach(App&, const Call&);    // compose.cpp
Status cmdDevices(App&, const Call&);   // signing.cpp
Status cmdDM(App&, const Call&);        // dm.cpp
Status cmdSave(App&, const Call&);      // dm.cpp
Status cmdInbox(App&, const Call&);     // dm.cpp
Status cmdKeys(App&, const Call&);      // keys.cpp
Status cmdArchive(App&, const Call&);   // archive_cmd.cpp
Status cmdSet(App&, const Call&);       // settings.cpp
Status cmdPoll(App&, const Call&);      // threads.cpp
Status cmdVote(App&, const Call&);      // threads.cpp
Status cmdCompose(App&, const Call&);   // threads.cpp
Status cmdScheduled(App&, const Call&); // threads.cpp
Status cmdDrafts(App&, const Call&);    // drafts.cpp
Status cmdDownload(App&, const Call&);  // gifs.cpp
Status cmdGIF(App&, const Call&);       // gifs.cpp
Status cmdPlay(App&, const Call&);      // play.cpp
Status cmdBadApple(App&, const Call&);  // play.cpp
Status cmdFonts(App&, const Call&);     // fonts_cmd.cpp

namespace {

// Writes the ANSI sequences that clear the screen, clear the scrollback and move the cursor home;
// arguments are ignored, so /cls now behaves like /cls.
Status cmdClear(App& a, const Call&) {
  a.Print("\x1b[2J\x1b[3J\x1b[H");
  return Ok();
}

// Quitting is reported as the status ErrQuit rather than as a change to the App, so it travels
// back out through dispatch and runAs like any other error.
Status cmdQuit(App&, const Call&) { return ErrQuit; }

// Commands that are another command with other arguments.
Status cmdFollowing(App& a, const Call& c) { return runAs(a, "feed", {"following"}, c); }
// An empty argument list reaches boost with an empty Raw, as if /boost had been typed bare, though
// Name and Word still say boosts because runAs copies them from this call.
Status cmdBoosts(App& a, const Call& c) { return runAs(a, "boost", {}, c); }
// Same for user: the handler sees this call's Name and Word, such as "me", not "user".
Status cmdWhoami(App& a, const Call& c) { return runAs(a, "user", {}, c); }
// Builds the argument list user receives, with the first word typed in first place and "likes" in
// second; Arg(0) gives an empty string when nothing was typed, so a bare likes still puts "likes"
// second.
Status cmdLikes(App& a, const Call& c) {
  std::vector<std::string> args = {c.Arg(0), "likes"};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  return runAs(a, "user", std::move(args), c);
}

// Built once, on the first call, as a function-local static; the row order is the help order. Rows
// may share a word, and the later row then owns it in index(): "boost" is an alias of repost but
// finds the boost command. The vector is never changed after construction, which index() relies on
// because it keeps pointers to its rows.
const std::vector<Command>& table() {
  static const std::vector<Command> commands = {
      // Read
      {"feed", {"home", "f", "foryou"}, "feed [following]", "Your feed : For You (recommended), or the people you follow", "Read", cmdFeed},
      {"following", {"fl"}, "following", "Posts of the people you follow, newest first", "Read", cmdFollowing},
      {"more", {"m", "next"}, "more", "Next page of the last list", "Read", cmdMore},
      {"top", {"first", "up"}, "top", "Back to the first page of the list", "Read", cmdTop},
      {"back", {"prev", "previous", "b"}, "back", "The page of the list before", "Read", cmdBack},
      {"thread", {"t", "open"}, "thread <n>", "A post and its conversation", "Read", cmdThread},
      {"view", {"v"}, "view <n>", "Show the media of a post in large", "Read", cmdView},
      {"download", {"dl"}, "download [media] <n> [folder] | download gif g2", "Save the images, videos or GIFs of a post", "Read", cmdDownload},
      {"play", {"pl"}, "play <n>", "Play the video of a post (space pause, m mute, q stop)", "Read", cmdPlay},
      {"search", {"s", "find"}, "search <words|#tag|@user>", "Search posts and people", "Read", cmdSearch},
      {"tag", {"hashtag"}, "tag <#tag>", "Latest posts of a hashtag", "Read", cmdTag},
      {"trends", {"tr", "trending"}, "trends", "Trending hashtags", "Read", cmdTrends},
      {"notifs", {"n", "notifications"}, "notifs", "Likes, replies, follows and mentions you got", "Read", cmdNotifs},
      {"hide", {"meh"}, "hide <n>", "Not interested : fewer posts like this one", "Read", cmdHide},
      // Write
      {"post", {"p", "tweet", "say"}, "post <text> [-m file]...", "Publish a post (#tags, @mentions, up to 4 images or 1 video)", "Write", cmdPost},
      {"reply", {"r", "re"}, "reply <n> <text> [-m file]", "Reply to a post", "Write", cmdReply},
      {"quote", {"q", "qt"}, "quote <n> <text>", "Repost with your comment", "Write", cmdQuote},
      {"repost", {"rt", "boost"}, "repost <n>", "Repost a post to your followers", "Write", cmdRepost},
      {"unrepost", {"unrt"}, "unrepost <n>", "Take a repost back", "Write", cmdUnrepost},
      {"like", {"l", "fav", "<3"}, "like <n>", "Like a post", "Write", cmdLike},
      {"unlike", {"ul"}, "unlike <n>", "Take a like back", "Write", cmdUnlike},
      {"delete", {"rm", "del"}, "delete <n>", "Delete one of your posts", "Write", cmdDelete},
      {"poll", {}, "poll \"question ?\" option option [--hours 24]", "A poll, 2 to 4 options", "Write", cmdPoll},
      {"vote", {}, "vote <n> <option>", "Vote in a poll", "Write", cmdVote},
      {"compose", {"thread-compose", "tc"}, "compose [--file thread.md]", "Several posts at once, published as a thread", "Write", cmdCompose},
      {"scheduled", {"schedule", "queue"}, "scheduled [cancel s<id>]", "Posts waiting for their time (/post text --at 18:00)", "Write", cmdScheduled},
      {"drafts", {"draft", "d"}, "drafts [save <text> | post <n> | rm <n>]", "Encrypted drafts, on all your devices", "Write", cmdDrafts},
      {"boost", {}, "boost <n> | boosts | boost export <id> [file]", "Show a post to more people for 24 h", "Write", cmdBoost},
      {"boosts", {}, "boosts", "Your boosts and what is left", "Write", cmdBoosts},
      {"gif", {"gifs"}, "gif [search]", "GIFs of KLIPY : /post text --gif g2 (or --gif cats)", "Write", cmdGIF},
      {"emote", {"emoji", "emotes"}, "emote [search | all]", "The :emoji: you can write in a text", "Write", cmdEmote},
      {"attach", {"a"}, "attach <file> | attach clear", "Attach a file to your next post (or drop it on the terminal after -m)", "Write", cmdAttach},
      // People
      {"user", {"u", "profile", "who"}, "user [@name] [replies|likes]", "A profile and its posts", "People", cmdUser},
      {"follow", {"fo"}, "follow @name", "Follow someone", "People", cmdFollow},
      {"unfollow", {"unfo"}, "unfollow @name", "Stop following someone", "People", cmdUnfollow},
      {"followers", {}, "followers [@name]", "Who follows someone", "People", cmdFollowers},
      {"follows", {}, "follows [@name]", "Who someone follows", "People", cmdFollows},
      {"likes", {}, "likes [@name]", "Posts liked by someone", "People", cmdLikes},
      // Messages
      {"dm", {"msg", "message"}, "dm @name [text]", "Read or send end-to-end encrypted messages", "Messages", cmdDM},
      {"save", {}, "save <file> [folder]", "Save a file received in a message (f1, f2...)", "Messages", cmdSave},
      {"inbox", {"dms", "i"}, "inbox", "Your conversations", "Messages", cmdInbox},
      {"keys", {}, "keys [verify|trust @name | export|import <file> | reset]", "The encryption keys of your messages", "Messages", cmdKeys},
      // Account
      {"register", {"signup", "join"}, "register [username]", "Create an account", "Account", cmdRegister},
      {"login", {"signin"}, "login [username]", "Log in", "Account", cmdLogin},
      {"password", {"passwd"}, "password", "Change your password (the other sessions are logged out)", "Account", cmdPassword},
      {"logout", {"signout"}, "logout", "Log out of this device", "Account", cmdLogout},
      {"whoami", {"me"}, "whoami", "Your profile", "Account", cmdWhoami},
      {"edit", {"bio"}, "edit name|bio|username|avatar|banner|accent|pin|link <value> | edit <n> <text>", "Edit your profile, or fix a post", "Account", cmdEdit},
      {"stats", {"analytics"}, "stats [7|30|90] | stats export [file.csv]", "How your posts did, and its CSV", "Account", cmdStats},
      {"status", {"mood"}, "status <text> | status off", "A line next to your name for 24 h", "Account", cmdStatus},
      {"devices", {"device"}, "devices [@name] | devices revoke <fp>", "The devices which sign the posts", "Account", cmdDevices},
      {"archive", {}, "archive [export <folder>]", "The encrypted copies of your media kept on this device", "Account", cmdArchive},
      // Settings
      {"set", {"config", "settings"}, "set [theme|media|audio|icons|scroll|width|color|cell|server] [value]", "Show or change the settings", "Settings", cmdSet},
      {"fonts", {"font"}, "fonts install", "Install the icons font (Nerd Font symbols) for /set icons nerd", "Settings", cmdFonts},
      {"version", {"about"}, "version", "Versions and what your terminal can show", "Settings", cmdVersion},
      {"clear", {"cls"}, "clear", "Clear the screen", "Settings", cmdClear},
      {"badapple", {"🍎"}, "badapple [half]", "🍎", "", cmdBadApple},
      {"help", {"h", "?"}, "help [command]", "This help", "Settings", cmdHelp},
      {"quit", {"exit", ":q", "bye"}, "quit", "Leave Quoll", "Settings", cmdQuit},
  };
  return commands;
}

// Maps every name and alias to its row, built once over table(). The string_view keys point at the
// string literals of the rows, so they stay valid for the whole run. Lookup is exact and
// case-sensitive: dispatch lower-cases the typed word first, and "LIKE" itself finds nothing.
const std::unordered_map<std::string_view, const Command*>& index() {
  static const auto idx = [] {
    std::unordered_map<std::string_view, const Command*> m;
    for (const auto& c : table()) {
      m[c.Name] = &c;
      // Assignment, not insert, so a word already taken by an earlier row is overwritten; across
      // rows the last one wins, which is how "boost" reaches the boost row rather than repost.
      for (auto alias : c.Aliases) m[alias] = &c;
    }
    return m;
  }();
  return idx;
}

}  // namespace

const std::vector<Command>& Commands() { return table(); }

// Returns null for any word that is neither a name nor an alias, including the empty word left by
// "/ feed".
const Command* FindCommand(std::string_view word) {
  auto it = index().find(word);
  return it == index().end() ? nullptr : it->second;
}

// Only badapple is hidden; the table test requires a row's Group to be empty exactly when this
// returns true, so a new hidden row needs both.
bool Hidden(std::string_view name) { return name == "badapple"; }

// Works on code points rather than bytes, so quotes and blanks are compared as whole characters
// and text like é or 🍎 passes through. Only space and tab separate words, and there is no escape
// character, so a backslash is kept. A quote groups only when no word is open and the same quote
// appears later in the text; otherwise it is an ordinary character, so "it's" and "'x" each stay
// one word.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> words;
  std::u32string runes = ToRunes(text);
  std::u32string word;
  // True while a word is being built, even an empty one, so '' yields one empty word instead of
  // none.
  bool open = false;
  // The quote character awaited to close the group, or 0 outside quotes.
  char32_t quote = 0;
  for (size_t i = 0; i < runes.size(); ++i) {
    char32_t c = runes[i];
    // Inside quotes, blanks, tabs and the other kind of quote are all kept; only the same quote
    // closes the group, and it is dropped.
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        word.push_back(c);
    } else if ((c == '"' || c == '\'') && !open &&
               runes.find(c, i + 1) != std::u32string::npos) {
      quote = c;
      open = true;
    } else if (c == ' ' || c == '\t') {
      // Runs of blanks yield nothing, since a blank only ends a word that is open.
      if (open) {
        words.push_back(FromRunes(word));
        word.clear();
        open = false;
      }
    } else {
      word.push_back(c);
      open = true;
    }
  }
  // Flushes the last word, which has no blank after it; empty input never opens one and gives no
  // words.
  if (open) words.push_back(FromRunes(word));
  return words;
}

// name must be a word of the table, since the lookup result is called directly. The new call
// copies Name and Word from from, so the target handler sees the calling command's name; only Args
// and Raw are replaced.
Status runAs(App& a, std::string_view name, std::vector<std::string> args, const Call& from) {
  const Command* cmd = FindCommand(name);
  Call c = from;
  c.Raw.clear();
  // Raw is rebuilt by joining the arguments with single blanks and no quoting: {"following"} gives
  // "following", {} gives "".
  for (const std::string& arg : args) c.Raw += (c.Raw.empty() ? "" : " ") + arg;
  // Moved only after Raw is built, since the loop above reads args.
  c.Args = std::move(args);
  return cmd->Run(a, c);
}

// Joins with single blanks and quotes only a word that follows -m, --media or --file and contains
// a blank or tab, so Split later keeps that path as one word. Other words are joined bare: {"a b",
// "-m", "x.png"} gives "a b -m x.png", which splits back into four words.
std::string joinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i > 0) out.push_back(' ');
    // Paths after -m, --media and --file stay one word with their blanks.
    bool path = i > 0 && (args[i - 1] == "-m" || args[i - 1] == "--media" || args[i - 1] == "--file");
    if (path && arg.find_first_of(" \t") != std::string::npos)
      out += "\"" + arg + "\"";
    else
      out += arg;
  }
  return out;
}

Status dispatch(App& a, std::string_view input) {
  std::string_view line = TrimSpace(input);
  // An empty or all-blank line does nothing and returns Ok, leaving the pager alone.
  if (line.empty()) return Ok();
  // Only one leading slash is dropped, and the command word runs to the first space, not tab:
  // "/feed\tfollowing" looks up the whole "feed\tfollowing", and "/ feed" looks up an empty word.
  bool slash = line.front() == '/';
  if (slash) line.remove_prefix(1);
  size_t blank = line.find(' ');
  std::string_view word = line.substr(0, blank);
  std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  // The word is lower-cased before lookup, so /QUIT and Bye both reach quit.
  if (const Command* cmd = FindCommand(ToLower(word))) {
    // The pager is reset only once a command is found, so a mistyped line leaves the pages of the
    // last list as they were.
    a.page = Pager{};
    Call call;
    call.Name = std::string(cmd->Name);
    call.Word = ToLower(word);
    // Raw is the rest of the line trimmed and Args its Split words; Word keeps the alias as typed
    // but lower-cased, while Name is the row's name.
    call.Raw = std::string(TrimSpace(rest));
    call.Args = Split(call.Raw);
    return cmd->Run(a, call);
  }
  // In the shell a line without a slash is taken for text meant as a post. The whole trimmed line,
  // not just its first word, is echoed back, cut to 40 code points plus an ellipsis, so a
  // multi-byte character is never split. A longer line keeps "this line is fifty characters long,
  // give" and gains "…".
  if (!slash && a.shell) {
    std::string shown(TrimSpace(input));
    std::u32string runes = ToRunes(shown);
    if (runes.size() > 40) shown = FromRunes(runes.substr(0, 40)) + "…";
    return Error(fmt::format("commands start with / : to post this, type /post {}", shown));
  }
  // Reached for slash lines and outside the shell; the word is quoted as typed, before
  // lower-casing.
  return Error(fmt::format("unknown command {} : /help lists them", Quote(word)));
}

}  // namespace quoll::app
