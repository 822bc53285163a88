// /drafts: drafts sealed with crypto_box from this device to each device of
// the account; listing extends a draft to the devices added since.
#include "app/drafts.h"

#include <sodium.h>

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "api/client.h"
#include "app/app.h"
#include "app/card.h"
#include "app/commands.h"
#include "app/compose.h"
#include "app/lists.h"
#include "app/signing.h"
#include "base/text.h"
#include "ui/text.h"

namespace quoll::app {
namespace {

// Reinterprets the string's characters in place as the unsigned bytes libsodium takes; the pointer
// is only valid while the viewed string is.
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The draft named by "d2" or "2" among `count`; none when out of range.
std::optional<size_t> draftNumber(std::string_view typed, size_t count) {
  if (!typed.empty() && (typed[0] == 'd' || typed[0] == 'D')) typed.remove_prefix(1);
  size_t n = 0;
  auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), n);
  // from_chars must consume everything after the optional d, so "d2x" or a lone "d" fail; with
  // three drafts, "d2" gives index 1 while "d4" or "0" give none.
  if (typed.empty() || ec != std::errc() || end != typed.data() + typed.size() || n < 1 || n > count)
    return std::nullopt;
  return n - 1;
}

// One device is singular; any other count goes through ui::Count and takes the plural.
std::string devicesPhrase(size_t n) {
  return n == 1 ? std::string("1 device") : ui::Count(static_cast<int64_t>(n)) + " devices";
}

}  // namespace

Result<std::map<std::string, api::DraftBox>> sealFor(const device::Keys& keys,
                                                     const std::vector<api::Device>& devices,
                                                     std::string_view text) {
  // sodium_init must succeed before randombytes_buf or crypto_box_easy run.
  if (sodium_init() < 0) return Error("the cryptography library cannot start");
  const std::string from = keys.Fingerprint();
  std::map<std::string, api::DraftBox> boxes;
  for (const auto& d : devices) {
    if (d.Revoked) continue;
    auto key = device::Unbase64(d.Box);
    // A device whose box key doesn't decode to exactly a public key is skipped rather than failing
    // the whole save.
    if (!key || key->size() != crypto_box_PUBLICKEYBYTES) continue;
    unsigned char nonce[crypto_box_NONCEBYTES];
    // Each box gets its own random nonce, stored beside it, since this device's one key pair seals
    // every box.
    randombytes_buf(nonce, sizeof nonce);
    // crypto_box_easy writes the MAC before the ciphertext, so each box is crypto_box_MACBYTES
    // longer than the text.
    std::string box(crypto_box_MACBYTES + text.size(), '\0');
    if (crypto_box_easy(reinterpret_cast<unsigned char*>(box.data()), bytes(text), text.size(), nonce,
                        bytes(*key), keys.BoxPrivate.data()) != 0)
      continue;
    // Boxes are keyed by recipient fingerprint, and From records this device's fingerprint so
    // openDraft can look up the sealer's public key.
    boxes[d.FP] = {device::Base64(bytes(box), box.size()), device::Base64(nonce, sizeof nonce), from};
  }
  if (boxes.empty()) return Error("no device to seal the draft for");
  return boxes;
}

Result<std::string> openDraft(const device::Keys& keys, const std::vector<api::Device>& devices,
                              const api::Draft& draft) {
  // Only the box keyed by this device's own fingerprint can open with its private key.
  auto it = draft.Boxes.find(keys.Fingerprint());
  if (it == draft.Boxes.end()) return Error("not sealed for this device yet");
  const api::DraftBox& b = it->second;
  const api::Device* sealer = nullptr;
  for (const auto& d : devices)
    if (d.FP == b.From) sealer = &d;  // the last one counts
  // The sealer's public key comes from the current device list, so a draft sealed by a device no
  // longer listed cannot be opened.
  if (!sealer) return Error("sealed by a device which is gone");
  auto key = device::Unbase64(sealer->Box);
  auto nonce = device::Unbase64(b.Nonce);
  // Length checks come before decryption, so a malformed key or nonce is reported as damage and
  // never reaches libsodium.
  if (!key || key->size() != crypto_box_PUBLICKEYBYTES || !nonce || nonce->size() != crypto_box_NONCEBYTES)
    return Error("damaged draft");
  auto box = device::Unbase64(b.Box);
  if (sodium_init() < 0 || !box || box->size() < crypto_box_MACBYTES)
    return Error("cannot be opened by this device");
  // The opened text is the box minus its MAC; crypto_box_open_easy fails when the MAC doesn't
  // verify with this key pair.
  std::string text(box->size() - crypto_box_MACBYTES, '\0');
  if (crypto_box_open_easy(reinterpret_cast<unsigned char*>(text.data()), bytes(*box), box->size(),
                           bytes(*nonce), bytes(*key), keys.BoxPrivate.data()) != 0)
    return Error("cannot be opened by this device");
  return text;
}

Status cmdDrafts(App& a, const Call& c) {
  if (Status err = a.requireLogin()) return err;
  // Keys and the server's drafts and devices are fetched before the sub-command is read, since
  // saving, posting, deleting and listing all use them.
  auto keys = device(a);
  if (!keys) return keys.error();
  auto list = a.session.API->Drafts();
  if (!list) return list.error();
  const std::string sub = ToLower(c.Arg(0));

  if (sub == "save" || sub == "add" || sub == "new") {
    std::string text = afterFirst(c);
    // With nothing after the sub-command the text is composed interactively; a cancelled or empty
    // compose saves nothing.
    if (text.empty()) {
      auto [typed, ok] = compose(a, "Draft");
      if (!ok || typed.empty()) return Error("nothing saved");
      text = typed;
    }
    // Typed "\n" sequences become line feeds before sealing, so the stored text already holds real
    // line feeds.
    auto boxes = sealFor(*keys, list->Devices, lineFeeds(text));
    if (!boxes) return boxes.error();
    auto saved = a.session.API->SaveDraft(std::nullopt, *boxes);
    if (!saved) return saved.error();
    a.Done("Draft saved, sealed for {}", devicesPhrase(boxes->size()));
    return Ok();
  }

  const bool remove = sub == "rm" || sub == "delete", post = sub == "post" || sub == "publish";
  if (remove || post) {
    // The number indexes the list just fetched, the same order in which the listing prints d1, d2
    // and so on.
    auto n = draftNumber(c.Arg(1), list->Drafts.size());
    if (!n) return Error("which draft ? /drafts lists them : d1, d2...");
    const api::Draft& d = list->Drafts[*n];
    if (post) {
      auto text = openDraft(*keys, list->Devices, d);
      if (!text) return text.error();
      // The draft's own options (-m, --at, ...) apply as if typed after /post.
      Call as = c;
      as.Name = "post";
      as.Word = "post";
      as.Raw = *text;
      as.Args = Split(*text);
      // /post runs first and its error returns here, so a draft is deleted only after it posted.
      if (Status err = FindCommand("post")->Run(a, as)) return err;
    }
    if (Status err = a.session.API->DeleteDraft(d.ID)) return err;
    if (remove) a.Done("Draft deleted");
    return Ok();
  }

  const ui::Style& s = a.S;
  header(a, "Drafts");
  if (list->Drafts.empty()) {
    a.Info("No draft. /drafts save <text> : encrypted, readable by your devices only");
    return Ok();
  }
  const int64_t now = a.Now();
  for (size_t i = 0; i < list->Drafts.size(); ++i) {
    const api::Draft& d = list->Drafts[i];
    std::string shown;
    auto text = openDraft(*keys, list->Devices, d);
    if (!text) {
      // A draft this device can't open still gets a row, giving the reason beside a lock icon.
      shown = s.Dim(s.Italic(s.Icon(ui::Icon::lock) + "  " + text.error().text));
    } else {
      shown = Sanitize(*text);
      // Devices added since the draft was sealed get their box now.
      if (d.Boxes.size() < list->Devices.size())
        if (auto boxes = sealFor(*keys, list->Devices, *text)) (void)a.session.API->SaveDraft(d.ID, *boxes);
    }
    a.Print(std::string(indent) + s.Accent(fmt::format("d{}", i + 1)) + s.Dim("   " + ui::Ago(d.Updated, now)) +
            "\n");
    if (!text) {
      a.Print(std::string(indent) + shown + "\n");
    } else {
      // Opened text is wrapped to the terminal's text width, each line indented.
      for (const auto& line : ui::Wrap(shown, a.textWidth())) a.Print(std::string(indent) + s.Text(line) + "\n");
    }
    a.Print("\n");
  }
  a.Info("/drafts post d1 · /drafts rm d1");
  return Ok();
}

}  // namespace quoll::app
