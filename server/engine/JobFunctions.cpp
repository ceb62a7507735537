// Intrinsic functions: each family (strings, lists, references, system) has its own file; a
// table indexed by the function's id sends a call to its family. Ids without a family (the
// parser knows them, the engine does not run them) go to the system family, which reports
// <FUNCTION> for them.
#include <array>

#include "engine/Job.h"
#include "engine/JobInternal.h"

namespace zelvar::engine {

namespace {

using Family = const MValue& (Job::*)(const FuncExpr*, MValue&);
// One slot per id; this holds only while ZUnknown is the last FuncId, since a later id would index
// past the table.
constexpr std::size_t kFuncIds = static_cast<std::size_t>(FuncId::ZUnknown) + 1;

}  // namespace

// Looks up the family method for f->Id and calls it on this job with the same tmp, returning that
// method's reference unchanged.
const MValue& Job::EvalFunction(const FuncExpr* f, MValue& tmp) {
  // The lambda builds the table once, on the first call; C++ runs such a static initialization
  // exactly once even with several threads.
  static const std::array<Family, kFuncIds> families = [] {
    std::array<Family, kFuncIds> t;
    // Filling every slot with the system family first sends any id not assigned below there.
    // Having no case there, such an id raises <FUNCTION> with its name.
    t.fill(&Job::EvalSystemFunction);
  // A new string function needs both a case in EvalStringFunction and a line here. With the case
  // alone it is routed to the system family and raises <FUNCTION>.
  t[static_cast<std::size_t>(FuncId::Piece)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::Extract)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::Length)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::Ascii)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::Char)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::Find)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::FNumber)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::Justify)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::Translate)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::Reverse)] = &Job::EvalStringFunction;
  // These ids go to EvalReferenceFunction; QLength and QSubscript join them further down.
  t[static_cast<std::size_t>(FuncId::Get)] = &Job::EvalReferenceFunction;
  t[static_cast<std::size_t>(FuncId::Data)] = &Job::EvalReferenceFunction;
  t[static_cast<std::size_t>(FuncId::Order)] = &Job::EvalReferenceFunction;
  t[static_cast<std::size_t>(FuncId::Next)] = &Job::EvalReferenceFunction;
  t[static_cast<std::size_t>(FuncId::Query)] = &Job::EvalReferenceFunction;
  t[static_cast<std::size_t>(FuncId::Name)] = &Job::EvalReferenceFunction;
  t[static_cast<std::size_t>(FuncId::Increment)] = &Job::EvalReferenceFunction;
  // These entries equal the fill value, so dispatch for these ids would be the same without them.
  t[static_cast<std::size_t>(FuncId::Select)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::Case)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::Random)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::Text)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::Stack)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::View)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZUtil)] = &Job::EvalSystemFunction;
  // List ids go to EvalListFunction; ListNext joins them further down.
  t[static_cast<std::size_t>(FuncId::ListBuild)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::List)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::ListGet)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::ListData)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::ListFind)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::ListLength)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::ListSame)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::ListValid)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::ListToString)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::ListFromString)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::IsObject)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::IsValidNum)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::Number)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::QLength)] = &Job::EvalReferenceFunction;
  t[static_cast<std::size_t>(FuncId::QSubscript)] = &Job::EvalReferenceFunction;
  t[static_cast<std::size_t>(FuncId::ZAbs)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZSqr)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZPower)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZBoolean)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZHex)] = &Job::EvalSystemFunction;
  // $ZCONVERT and $ZSTRIP go to the string family, even though they sit among system-family ids in
  // this list.
  t[static_cast<std::size_t>(FuncId::ZConvert)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::ZStrip)] = &Job::EvalStringFunction;
  t[static_cast<std::size_t>(FuncId::ZDate)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZDateH)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZTime)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZTimeH)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZDateTime)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZDateTimeH)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZSearch)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ListNext)] = &Job::EvalListFunction;
  t[static_cast<std::size_t>(FuncId::ClassMethod)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::Method)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::Property)] = &Job::EvalSystemFunction;
  t[static_cast<std::size_t>(FuncId::ZVersion)] = &Job::EvalSystemFunction;
  // Each slot is written at most once after the fill, so the order of these assignments does not
  // matter.
  t[static_cast<std::size_t>(FuncId::Now)] = &Job::EvalSystemFunction;
    return t;
  }();
  // f->Id must be below kFuncIds. The call goes through a pointer to member, so the chosen family
  // receives this job, f and tmp as given.
  return (this->*families[static_cast<std::size_t>(f->Id)])(f, tmp);
}

}  // namespace zelvar::engine
