#pragma once

// Table `userMember`, the members' cards.
namespace tables::userMember {

// The remark of a card taken over from another system by the member import: it was paid for
// there, so it is no card sold here.
inline constexpr const char *kImportedRemark = "会员导入";

} // namespace tables::userMember
