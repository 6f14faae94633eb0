// colors ROOM [--sender COLOR] [--receiver COLOR]: the chat screen's bubble colours of a room,
// shown, or changed when a colour is given (#RRGGBB or #AARRGGBB; a side not given keeps its
// colour).
#include <cctype>

#include "CommandContext.h"
#include "Commands.h"
#include "Report.h"
#include "RoomCommandSupport.h"

namespace qm::cli {
namespace {

std::optional<std::int64_t> parseColor(CommandContext& context, std::string_view option) {
  const std::optional<std::string> given = context.invocation().value(option);
  if (!given) return std::nullopt;
  std::string_view hex = *given;
  if (hex.starts_with('#')) hex.remove_prefix(1);
  else if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
  const bool valid = (hex.size() == 6 || hex.size() == 8) &&
                     std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!valid) {
    throw usageError(std::string(option) + " needs a colour like #RRGGBB or #AARRGGBB",
                     usageLine(*context.invocation().command));
  }
  std::int64_t value = std::stoll(std::string(hex), nullptr, 16);
  if (hex.size() == 6) value |= 0xFF000000LL;  // opaque
  return value;
}

}  // namespace

int runColors(CommandContext& context) {
  const std::optional<std::int64_t> sender = parseColor(context, "--sender");
  const std::optional<std::int64_t> receiver = parseColor(context, "--receiver");
  const Room room = resolveRoom(context, context.argument(0));
  RoomProvider& rooms = context.holders().rooms();
  Room shown = room;
  if (sender || receiver) {
    // The colours belong to the open room; making it active needs no relay.
    shown = context.run([](RoomProvider& holder, Room target, std::optional<std::int64_t> mine,
                           std::optional<std::int64_t> theirs) -> boost::asio::awaitable<Room> {
      holder.setActiveRoom(target);
      co_await holder.setActiveRoomColors(mine, theirs);
      co_return holder.activeRoom().value_or(target);
    }(rooms, room, sender, receiver));
  }
  const nlohmann::json fields = roomJson(shown);
  Report report;
  if (sender || receiver) report.message("Colours changed.");
  report.add("id", "Room", shown.id)
      .add("sender_color", "My bubbles", fields["sender_color"])
      .add("receiver_color", "Peer's bubbles", fields["receiver_color"]);
  context.output().result(report);
  return kExitOk;
}

}  // namespace qm::cli
