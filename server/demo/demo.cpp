/*
 * Builds the demo network through the store's public operations. The people are registered first,
 * with the store's clock set 95 days back. Every later action (follows, posts, likes, reposts,
 * votes, views, feed loads, boosts, statuses and the pin) is queued by the Builder as a timed
 * Event. The queue is then sorted by time and run with the clock fixed at each event's moment.
 * Post ids are only known once their publish event has run, so any event that names a post depends
 * on that order. Two seeded generators make every run build the same network.
 */
#include "demo/demo.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "server/media/media.h"

namespace quoll::server::demo {
namespace {

using store::json;
namespace m = quoll::server::media;

// One demo account. An empty link or status string means there is none: the status is only set
// when its first character is non-zero, while the link is passed to the profile as it is.
struct Person {
  const char* username;
  const char* name;
  const char* bio;
  const char* link;
  const char* status;
};

// The entries must stay in the same order as the enum below, because enum values index both this
// array and Builder::ids_.
const Person kPeople[] = {
    {"alice", "Alice Martin", "Lives in tmux. Writes too many shell scripts. #terminal", "alice.example.org",
     "tuning my prompt again"},
    {"bruno", "Bruno Costa", "Landscape photographer: mountains, lakes and fog. #photography", "", ""},
    {"chloe", "Chloé Dubois", "Coffee, synths and C++20.", "chloe.example.net", ""},
    {"dev_dan", "Dan Okafor", "Restores old keyboards and older computers. #retrocomputing", "", "soldering"},
    {"emma", "Emma Lindqvist", "Gardens, birds, early mornings.", "", ""},
    {"farid", "Farid Haddad", "Makes music out of noises. New track every month.", "farid.example.com", ""},
    {"grace", "Grace Kim", "Type theory and tea.", "", ""},
    {"quoll", "Quoll", "The social network you read from your terminal. Mention @quoll when something breaks.",
     "quoll.social", "shipping 0.1.0"},
};
// Indexes into kPeople, Builder::ids_ and Seed/Past::who; kPeopleCount is 8. The crowd code relies
// on Alice being 0, so the entries must not be reordered.
enum { Alice, Bruno, Chloe, Dan, Emma, Farid, Grace, Team, kPeopleCount };

// One scripted post. `reply` and `quote` are indexes into posts() and must name an earlier entry:
// the id is looked up from post_ids_ when the publish event runs, and earlier entries are
// published earlier.
struct Seed {
  int who;
  const char* text;
  int reply = -1;  // index of the post answered
  int quote = -1;  // index of the post quoted
  // One generated picture is uploaded for each kind, when the post is published.
  std::vector<m::PictureKind> pictures = {};
  // Poll options. A poll is only sent when this list is non-empty, together with `hours`.
  std::vector<const char*> poll = {};
  int hours = 0;  // poll duration
};

using K = m::PictureKind;

// In the order they were written; replies and quotes point back.
const std::vector<Seed>& posts() {
  // 65 entries. Index 24 is the pinned post and index 58 is the running boost, both hard-coded in
  // Builder, so inserting or removing an entry before them shifts what gets pinned and boosted.
  static const std::vector<Seed> list = {
      {Team, "Welcome to Quoll, a social network you read from the terminal. Say hello with #introductions "
             "and tell us what you run your shell in."},
      {Alice, "Hi! I'm Alice, I live in tmux and write too many shell scripts. #introductions #terminal"},
      {Bruno, "Bruno here. Landscape photographer, mostly mountains and fog. Expect pictures, drawn in "
              "half blocks if need be. #introductions #photography",
       -1, -1, {K::Gradient}},
      {Chloe, "Hello @alice and everyone! Coffee, synths and C++20. #introductions #cpp"},
      {Dan, "@alice tmux gang! Do you use a custom prefix key?", 1},
      {Alice, "@dev_dan Ctrl+a, like it's 1995. Screen habits die hard.", 4},
      {Dan, "Respect. I went with Ctrl+Space and never looked back.", 5},
      {Chloe, "Ctrl+Space collides with my input method switcher, so Ctrl+a it is. #terminal", 6},
      {Emma, "First light in the garden, the robins are back. #birds #photography", -1, -1, {K::Plasma}},
      {Farid, "Made a loop out of a dial-up modem handshake. It slaps, I promise. #music"},
      {Grace, "Hot take: every config file format eventually grows a type system. #programming"},
      {Dan, "Restored a 1987 keyboard this weekend. Buckling springs, all 101 of them. #retrocomputing", -1, -1,
       {K::Stripes}},
      {Alice, "Can confirm, I wrote a JSON schema for my dotfiles last week. #programming", -1, 10},
      {Grace, "Exhibit A.", -1, 12},
      {Bruno, "Fog over the valley at 6am. Worth the alarm. #photography", -1, -1, {K::Gradient, K::Rings}},
      {Team, "What do you read Quoll in? #terminal", -1, -1, {}, {"kitty", "WezTerm", "Windows Terminal", "tmux"}, 24},
      {Chloe, "Spent the evening making a sixel encoder dither nicely. Error diffusion is magic. #cpp #terminal",
       -1, -1, {K::Voronoi}},
      {Emma, "@bruno any tips for shooting birds without a long lens?", 8},
      {Bruno, "@emma patience, a hide, and let them come to you. And shoot at eye level.", 17},
      {Farid, "Synth jam tonight with @chloe. Bringing the modem loop. #music"},
      {Chloe, "Bringing the broken arpeggiator that only plays in 7/8. #music", 19},
      {Grace, "Reading about linear types over tea. The tea is also linear: once consumed, gone. #programming"},
      {Dan, "A Mandelbrot set took 40 minutes on my 486. Here it is in 40 milliseconds. #retrocomputing", -1, -1,
       {K::Mandelbrot}},
      {Alice, "Tip: set -euo pipefail at the top of every script. Future you says thanks. #terminal #cli"},
      {Team, "Quoll 0.1.0 is out: feeds, threads, polls, pictures in the terminal, signed posts. Try /feed and "
             "/trends. #quoll"},
      {Emma, "Sparrowhawk on the fence! Blurry but mine. #birds", -1, -1, {K::Plasma}},
      {Bruno, "Pictures in the terminal, finally my photos get the screen they deserve. #quoll", -1, 24},
      {Farid, "New track: Handshake. Two minutes of modem noise over a four-on-the-floor. #music"},
      {Grace, "@alice and shellcheck in CI, or it didn't happen.", 23},
      {Alice, "@grace shellcheck is my favourite linter: always right, never smug about it.", 28},
      {Dan, "Best decade for keyboards? #retrocomputing", -1, -1, {}, {"1970s", "1980s", "1990s", "Today"}, 96},
      {Chloe, "Benchmark day: rewrote a hot loop and got 3x. Then noticed the compiler had done half of it "
              "already. #cpp"},
      {Bruno, "Golden hour, three ways. #photography", -1, -1, {K::Gradient, K::Rings, K::Stripes}},
      {Emma, "Planted wildflowers along the fence for the bees. #garden"},
      {Grace, "Types are a conversation with your future self. Tests are the receipts. #programming"},
      {Farid, "Thanks for all the kind words on Handshake! Remix stems coming soon. #music", 27},
      {Alice, "My prompt is 14 characters long and I have spent 14 hours on it. #terminal"},
      {Dan, "@chloe want the source? It's 60 lines of C89.", 22},
      {Chloe, "@dev_dan yes please! I'll port it to constexpr and make the compiler draw it. #cpp", 37},
      {Team, "Did you know? /tag #photography shows every post with a tag, and /trends shows what people talk "
             "about today. #quoll"},
      {Emma, "Morning walk: frost on every leaf. #garden #photography", -1, -1, {K::Voronoi}},
      {Bruno, "@emma lovely frame, the light is perfect.", 40},
      {Grace, "The compiler: a coworker who does half your job quietly and never takes credit. #cpp", -1, 31},
      {Farid, "Coffee, headphones, an empty timeline. Perfect Sunday. #music #coffee"},
      {Chloe, "Good coffee is a solved problem. Good coffee at 7am is not. #coffee"},
      {Dan, "Found a box of floppies at a flea market. Three of them still boot! #retrocomputing", -1, -1,
       {K::Rings}},
      {Alice, "@dev_dan what's on them?", 45},
      {Dan, "@alice a text adventure, a spreadsheet and someone's tax returns from 1991. I put that one back.",
       46},
      {Team, "Which feature should come next? #quoll", -1, -1, {},
       {"Direct messages", "Video playback", "Custom themes", "Offline mode"}, 72},
      {Emma, "The robins built a nest in the ivy. Keeping my distance. #birds", -1, -1, {K::Gradient}},
      {Grace, "Pair programming with @alice today: she types faster than I think. #programming"},
      {Alice, "@grace and you think faster than I type, so it evens out.", 50},
      {Farid, "Sampling rain on a tin roof for the next track. #music"},
      {Bruno, "Night sky from the ridge, 30 second exposure. #photography", -1, -1, {K::Mandelbrot}},
      {Chloe, "This is going straight into my wallpaper rotation. #photography", -1, 53},
      {Dan, "Reminder that ASCII art is a perfectly valid rendering backend. #retrocomputing #terminal"},
      {Grace, "Tea or coffee while coding? #coffee", -1, -1, {}, {"Tea", "Coffee"}, 24},
      {Emma, "Update: four eggs! #birds", 49},
      {Alice, "Trying Quoll's sixel mode in WezTerm: the pictures look great. #quoll #terminal"},
      {Farid, "@chloe want to add a synth pad under the rain?", 52},
      {Chloe, "@farid always. Send me the stems. #music", 59},
      {Team, "Thanks for being here early. Tell us what breaks: mention @quoll anywhere. #quoll"},
      {Bruno, "Lake at dawn, no filter. #photography", -1, -1, {K::Plasma}},
      {Dan, "Just booted Linux on a machine older than me. It took a while. It worked. #retrocomputing"},
      {Grace, "Sunday plan: tea, a proof and a nap. Not necessarily in that order."},
  };
  return list;
}

// Older posts, written over the last three months: the past that statistics
// look back on. Days ago, who, and the text.
struct Past {
  // How many days before now the post is written. The hour of day is added at random in history().
  int days;
  int who;
  const char* text;
};

const std::vector<Past>& past() {
  // 20 entries, published after the 65 above. Together they make post_ids_ 85 long, and history()
  // boosts entry 14 by position.
  static const std::vector<Past> list = {
      {88, Alice, "New job, new laptop, same dotfiles. Cloning them is the first thing I do. #terminal"},
      {84, Grace, "Started a reading group on type systems. Chapter one: what even is a type? #programming"},
      {80, Alice, "Hot tip: Ctrl+r in bash searches your history. I learned this after ten years. #cli"},
      {76, Bruno, "Three days in the mountains, one good picture. That's the ratio. #photography"},
      {71, Alice, "Wrote a tiny script that tells me which branch I forgot to push. #terminal #git"},
      {67, Dan, "Cleaned 40 years of dust out of a terminal keyboard. It types like new. #retrocomputing"},
      {63, Alice, "Tabs or spaces is settled: whatever the formatter says. #programming"},
      {58, Emma, "Autumn planting done: garlic, tulips and far too many crocuses. #garden"},
      {52, Alice, "My tmux status line now shows the weather. Productivity: unchanged. #terminal"},
      {47, Farid, "Recorded a whole album of fridge hums. The freezer does the bass. #music"},
      {44, Alice, "Reading man pages for fun on a Sunday. No regrets. #cli"},
      {39, Chloe, "Rewrote a parser with std::variant and it got both shorter and faster. #cpp"},
      {33, Alice, "The best shell feature is the one you remember exists. #terminal"},
      {28, Grace, "Proof assistants are video games where the boss is your own definition. #programming"},
      {24, Alice, "Moved every machine to the same shell config. Twelve machines, one repository. #terminal"},
      {19, Dan, "Found the manual for my 1984 printer. It has a chapter on how to feed paper. #retrocomputing"},
      {15, Alice, "Aliases I use every day: gs, gd, and one called fix that I am not proud of. #cli #git"},
      {11, Bruno, "The fog came back. So did I, at 5am, with the camera. #photography"},
      {9, Alice, "Wrote a README for my dotfiles. Now they have more docs than my job. #terminal"},
      {7, Emma, "First snow on the bird feeder. The robins are unimpressed. #birds"},
  };
  return list;
}

// splitmix64, so that every run builds the same network.
struct Rng {
  // The seed is the only state, so equal seeds give equal sequences. Each call to below() uses up
  // one value, which means adding or reordering a draw changes every later result.
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value in [0, n). For example, below(3) == 0 holds about one time in three. n must be
  // positive.
  int64_t below(int64_t n) { return static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }
};

// Durations in seconds, the unit of the store's clock as used here.
constexpr int64_t kMinute = 60, kHour = 3600, kDay = 24 * kHour;

// An action of the network's past, run with the clock at its time.
struct Event {
  // Seconds on the store's clock. at() caps it at one minute before now_.
  int64_t at;
  // The insertion index. It breaks ties between events at the same second, so that a publish
  // queued before its likes runs first.
  int order;
  // Returns an empty Status on success. The first error stops the whole build.
  std::function<Status()> run;
};

// Turns a store answer into a Status: an empty Status when it succeeded, otherwise its error.
Status check(const Result<std::string>& r) { return r ? Status() : Status(r.error()); }

// The id of the record under key in an answer of the store.
int64_t idOf(const std::string& answer, const char* key) {
  // Store answers are JSON objects that wrap the new record under a name such as "user", "media"
  // or "post".
  return json::parse(answer)[key]["id"].get<int64_t>();
}

// Holds the id tables and the event queue for a single Build call. people() fills ids_ right away,
// and the queued events read ids_ and post_ids_ only when they run.
class Builder {
 public:
  // now_ is read once, so every scheduled time is measured from the same instant even though the
  // run moves the clock.
  explicit Builder(store::Store& st) : st_(st), now_(st.Now()) {}

  // Registration has to happen before scheduling, because every queued closure looks up ids_ that
  // people() sets.
  Result<std::string> Run() {
    if (auto err = people()) return *err;
    schedule();
    // The comparator orders by time, then by insertion index.
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
      return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    for (auto& e : events_) {
      // Each event sees the store's clock at its own time, so the records it creates carry that
      // time. The override is cleared again on both the error path and the success path.
      st_.SetClock([at = e.at] { return at; });
      if (auto err = e.run()) {
        st_.SetClock(nullptr);
        return *err;
      }
    }
    st_.SetClock(nullptr);
    // The picture count includes two uploads per person for avatar and banner. With the 16 post
    // pictures scripted here, a full build reports 32.
    return std::to_string(kPeopleCount) + " people (password " + kPassword + "), " +
           std::to_string(posts().size() + past().size()) + " posts, " + std::to_string(pictures_) + " pictures";
  }

 private:
  // Counts only uploads that succeed, and gives back the new media id.
  Result<int64_t> upload(int who, const std::string& bytes, const std::string& alt) {
    auto r = st_.Upload(ids_[who], bytes, alt);
    if (!r) return r.error();
    pictures_++;
    return idOf(*r, "media");
  }

  // Runs immediately rather than as queued events, at 95 days ago. That is earlier than any queued
  // action: the oldest follow is 86 days back and the oldest past post 88 days back.
  Status people() {
    st_.SetClock([t = now_ - 95 * kDay] { return t; });
    for (int i = 0; i < kPeopleCount; ++i) {
      const Person& p = kPeople[i];
      // The store's answer to Register holds the new user; its id goes into ids_ at the enum's
      // index.
      auto r = st_.Register({{"username", p.username}, {"password", kPassword}, {"name", p.name}});
      if (!r) return r.error();
      ids_[i] = idOf(*r, "user");
      // Seeding from the username makes each person's avatar stable across runs. The banner uses
      // the next seed up so it differs from the avatar.
      auto avatar = upload(i, m::Avatar(m::SeedOf(p.username)), "");
      if (!avatar) return avatar.error();
      auto banner = upload(i, m::Banner(m::SeedOf(p.username) + 1), "");
      if (!banner) return banner.error();
      json profile = {{"bio", p.bio}, {"avatar", *avatar}, {"banner", *banner}, {"link", p.link}};
      if (i == Alice) profile["accent"] = "violet";
      if (auto err = check(st_.UpdateMe(ids_[i], profile))) return err;
    }
    // Alice's premium runs until 200 days after now, so it has not expired when the demo is used.
    if (auto err = st_.SetPremium(ids_[Alice], now_ + 200 * kDay)) return err;
    st_.SetClock(nullptr);
    return std::nullopt;
  }

  // Any time later than one minute before now is pulled back to that point, so no event lands at
  // or after now_. Some callers skip such times instead of relying on this cap.
  void at(int64_t t, std::function<Status()> run) {
    events_.push_back({std::min(t, now_ - kMinute), static_cast<int>(events_.size()), std::move(run)});
  }

  // Uses its own generator seeded with 42 and passes it to likes(). history() uses a second one,
  // so changes there do not shift the posts' randomness.
  void schedule() {
    Rng rng{42};
    // Everyone follows the team and a few others, over the last three months.
    for (int a = 0; a < kPeopleCount; ++a)
      for (int b = 0; b < kPeopleCount; ++b) {
        // Short-circuit evaluation means a random number is drawn only for pairs that are neither
        // the same person nor involve the team. Everyone follows the team, and the team follows
        // everyone.
        bool follows = a != b && (b == Team || a == Team || rng.below(10) < 6);
        // Gives 2 to 86 days ago. For example, a=1 and b=7 give 2 + 62 % 85 = 64 days. Adding a
        // hours and b minutes keeps each person's follows apart in time.
        int64_t days_ago = 2 + (a * 13 + b * 7) % 85;
        if (follows)
          at(now_ - days_ago * kDay + a * kHour + b * kMinute, [this, a, b]() {
            return check(st_.Follow(ids_[a], kPeople[b].username, true));
          });
      }
    const auto& list = posts();
    // span/(n-1) puts about 112 minutes between consecutive posts (432000 s / 64). The jitter of
    // up to 19 minutes is too small to swap their order, which replies and quotes rely on. Post 0
    // lands about five days ago, and post 64 lands 20 to 39 minutes ago.
    const int64_t span = 5 * kDay, n = static_cast<int64_t>(list.size());
    // Sized for the scripted posts followed by the past ones, which are indexed from
    // posts().size() on. Ids stay 0 until the publish event runs.
    post_ids_.assign(list.size() + past().size(), 0);
    created_.assign(post_ids_.size(), 0);
    for (int64_t i = 0; i < n; ++i) {
      // Spread over five days, the last one about twenty minutes ago.
      int64_t t = now_ - 20 * kMinute - span * (n - 1 - i) / (n - 1) - rng.below(20) * kMinute;
      // publish() must set created_[i] before history() runs, because readers() reads it.
      publish(static_cast<size_t>(i), t);
      likes(static_cast<size_t>(i), t, rng);
    }
    // Has to come after the loop above, since readers() needs the created_ times of the scripted
    // posts.
    history();
    // Statuses last a day, so they are set close to now.
    for (int i = 0; i < kPeopleCount; ++i)
      if (*kPeople[i].status)
        at(now_ - 2 * kHour, [this, i]() { return check(st_.UpdateMe(ids_[i], {{"status", kPeople[i].status}})); });
    // Index 24 is the "Quoll 0.1.0 is out" post. By an hour ago it has been published, so
    // post_ids_[24] is set when this runs.
    at(now_ - kHour, [this]() { return check(st_.UpdateMe(ids_[Team], {{"pinned", post_ids_[24]}})); });
  }

  // The older posts, who read them day by day, and two boosts of alice's:
  // one over three weeks ago, one running now.
  void history() {
    // A separate seed keeps the past posts, views and boosts independent of the draws made in
    // schedule().
    Rng rng{7};
    const size_t first = posts().size();
    for (size_t k = 0; k < past().size(); ++k) {
      const Past& p = past()[k];
      const size_t i = first + k;
      // Gives a time between 9:00 and 18:59 after the start of the day that lies p.days before
      // now_. For days = 7, that is 7 days back plus 9 to 18 hours and up to 59 minutes.
      created_[i] = now_ - p.days * kDay + (9 + rng.below(10)) * kHour + rng.below(60) * kMinute;
      at(created_[i], [this, i, k]() -> Status {
        const Past& old = past()[k];
        auto r = st_.Publish(ids_[old.who], {{"text", old.text}});
        if (!r) return r.error();
        post_ids_[i] = idOf(*r, "post");
        return std::nullopt;
      });
      // Each non-author likes a past post with a chance of one in three, 10 to 909 minutes after
      // it appears.
      for (int who = 0; who < kPeopleCount; ++who)
        if (who != p.who && rng.below(3) == 0)
          at(created_[i] + (10 + rng.below(900)) * kMinute, [this, i, who]() {
            return check(st_.Toggle(ids_[who], post_ids_[i], "like", true));
          });
    }
    // Covers all 85 posts, both the scripted and the past ones, since both tables are filled by
    // now.
    for (size_t i = 0; i < post_ids_.size(); ++i) readers(i, rng);

    // Alice's "Moved every machine…" of 24 days ago, and "Trying Quoll's sixel mode…".
    const size_t ended = first + 14, running = 58;
    // The ended boost begins 23 days ago on past entry 14, so its 23-hour crowd window is over.
    // The running one began six hours ago on post 58, so most of its crowd times fall after now
    // and are skipped.
    for (auto [i, start] : {std::pair{ended, now_ - 23 * kDay}, std::pair{running, now_ - 6 * kHour}}) {
      at(start, [this, i = i]() { return check(st_.Boost(ids_[Alice], post_ids_[i])); });
      crowd(start, i, rng);
    }
    // Queued 95 days back, so it sorts before both boosts and Alice has two to spend.
    at(now_ - 95 * kDay, [this]() { return st_.GrantBoosts(ids_[Alice], 2); });
  }

  // Unlike at(), this drops a view that is too recent instead of moving it, so no view lands at a
  // time the post could not yet have been seen.
  void view(int who, size_t i, int64_t when) {
    if (when >= now_ - kMinute) return;
    at(when, [this, who, i]() {
      return check(st_.Events(ids_[who], {{"events", {{{"post", post_ids_[i]}, {"kind", "view"}}}}}));
    });
  }

  // People read a post on its first day and come back to it now and then.
  // Alice reads nothing, so that her For You stays full on a fresh demo.
  void readers(size_t i, Rng& rng) {
    // Indexes below posts().size() are scripted posts; the rest are past ones, offset by that
    // size.
    const int author = i < posts().size() ? posts()[i].who : past()[i - posts().size()].who;
    for (int who = 0; who < kPeopleCount; ++who) {
      // Neither the author nor Alice ever records a view.
      if (who == author || who == Alice) continue;
      for (int64_t day = 0; day < 12; ++day) {
        // The chance of a view is 80% on the post's first day, 40% on the second, 20% on the third
        // and 5% on each later day up to day 11. Each view falls 15 to 614 minutes into its day.
        int64_t chance = day == 0 ? 80 : day == 1 ? 40 : day == 2 ? 20 : 5;
        if (rng.below(100) < chance) view(who, i, created_[i] + day * kDay + (15 + rng.below(600)) * kMinute);
      }
    }
  }

  // Other people's For You pages during a boost of post i: the impressions,
  // and the views and likes that come with some of them.
  void crowd(int64_t start, size_t i, Rng& rng) {
    // Runs 40 attempts. Every draw is still taken for attempts that are later skipped, so the
    // generator sequence does not depend on now.
    for (int k = 0; k < 40; ++k) {
      // Gives indexes 1 to 7, which never includes Alice at 0, so only other people's For You
      // pages are simulated.
      int who = 1 + static_cast<int>(rng.below(kPeopleCount - 1));
      // Spreads the attempts over roughly the first 23 hours of the boost.
      int64_t when = start + (5 + rng.below(23 * 60)) * kMinute;
      // Skips anything within five minutes of now. This leaves room for the view one minute later
      // and the like two minutes later to stay in the past.
      if (when >= now_ - 5 * kMinute) continue;
      at(when, [this, who]() { return check(st_.Feed(ids_[who], "foryou", std::nullopt, {})); });
      // A third of the feed loads lead to a view and an eighth to a like.
      if (rng.below(3) == 0) view(who, i, when + kMinute);
      if (rng.below(8) == 0)
        at(when + 2 * kMinute, [this, who, i]() {
          return check(st_.Toggle(ids_[who], post_ids_[i], "like", true));
        });
    }
  }

  // The body is built inside the closure, so post_ids_ for reply_to and quote_of are read after
  // the referenced posts have been published.
  void publish(size_t i, int64_t t) {
    created_[i] = t;
    at(t, [this, i]() -> Status {
      const Seed& s = posts()[i];
      json body = {{"text", s.text}};
      // Pictures are uploaded at publish time, so their time matches the post's. The seed i*7+k
      // differs for each picture; post 32, for example, uses seeds 224, 225 and 226.
      if (s.reply >= 0) body["reply_to"] = post_ids_[s.reply];
      if (s.quote >= 0) body["quote_of"] = post_ids_[s.quote];
      if (!s.poll.empty()) body["poll"] = {{"options", s.poll}, {"hours", s.hours}};
      json media = json::array();
      for (size_t k = 0; k < s.pictures.size(); ++k) {
        auto id = upload(s.who, m::Picture(s.pictures[k], i * 7 + k), "a generated picture");
        if (!id) return id.error();
        media.push_back(*id);
      }
      if (!media.empty()) body["media"] = media;
      auto r = st_.Publish(ids_[s.who], body);
      if (!r) return r.error();
      post_ids_[i] = idOf(*r, "post");
      return std::nullopt;
    });
  }

  // Likes, a few reposts and poll votes in the hours after a post.
  void likes(size_t i, int64_t t, Rng& rng) {
    const Seed& s = posts()[i];
    // Up to 4 likes at random, plus 2 for a post with pictures and 2 for a team post, for at most
    // 8. The loop may end with fewer, because it skips the author and one in three people.
    int64_t count = rng.below(5) + (s.pictures.empty() ? 0 : 2) + (s.who == Team ? 2 : 0);
    for (int who = 0; who < kPeopleCount && count > 0; ++who) {
      // About one liker in six also reposts, 20 to 619 minutes after the post.
      if (who == s.who || rng.below(3) == 0) continue;
      --count;
      at(t + (10 + rng.below(600)) * kMinute, [this, i, who]() {
        return check(st_.Toggle(ids_[who], post_ids_[i], "like", true));
      });
      if (rng.below(6) == 0)
        at(t + (20 + rng.below(600)) * kMinute, [this, i, who]() {
          return check(st_.Toggle(ids_[who], post_ids_[i], "repost", true));
        });
    }
    if (s.poll.empty()) return;
    for (int who = 0; who < kPeopleCount; ++who) {
      // Each non-author has a three-in-four chance of voting, on a random option.
      if (who == s.who || rng.below(4) == 0) continue;
      int64_t option = rng.below(static_cast<int64_t>(s.poll.size()));
      // hours*50 minutes stays inside the poll's length. For hours = 24 the latest vote comes at
      // 1204 minutes, before the 1440-minute close.
      int64_t when = t + (5 + rng.below(s.hours * 50)) * kMinute;
      // A vote that would be too recent is dropped, not moved to the cap.
      if (when >= now_ - kMinute) continue;
      at(when, [this, i, who, option]() {
        return check(st_.Vote(ids_[who], post_ids_[i], {{"option", option}}));
      });
    }
  }

  // The store is borrowed for the length of one Build call.
  store::Store& st_;
  int64_t now_;
  // Store ids in enum order, set by people().
  int64_t ids_[kPeopleCount] = {};
  // Written by the publish events as they run, in the scripted-then-past order described in
  // history().
  std::vector<int64_t> post_ids_;  // the posts, then the older ones
  std::vector<int64_t> created_;   // when each was written
  // Filled during scheduling, then sorted and run in Run().
  std::vector<Event> events_;
  // Counts successful uploads, avatars and banners included.
  int pictures_ = 0;
};

}  // namespace

Result<std::string> Build(store::Store& store) { return Builder(store).Run(); }

}  // namespace quoll::server::demo
