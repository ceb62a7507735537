#include "highlight/MumpsKeywordTable.h"

namespace orvane::highlight {

namespace {

// Folded form of a word character; 0 for a byte that ends the compared word.
constexpr std::array<std::uint8_t, 256> MakeFold() {
  std::array<std::uint8_t, 256> fold{};
  for (int c = 'a'; c <= 'z'; ++c) fold[c] = static_cast<std::uint8_t>(c);
  for (int c = 'A'; c <= 'Z'; ++c) fold[c] = static_cast<std::uint8_t>(c - 'A' + 'a');
  for (int c = '0'; c <= '9'; ++c) fold[c] = '$';
  fold['$'] = '$';
  fold['^'] = '$';
  return fold;
}
constexpr std::array<std::uint8_t, 256> kFold = MakeFold();

// Keywords of the M highlighter: command words, "$" words, structured system variables.
constexpr std::string_view kMumpsWords = R"(
b break c close d do e else f for g goto h halt hang i if j job k kill ks ksubscript kv
kvalue l lock m merge n new o open p print q quit r read s set tc tcommit tro trollback ts
tstart u use v view w write x xecute zb zn znew znspace zsync zt ztrap zw zwrite zzdump

$a $ascii $bit $bitcount $bitfind $bitlogic $c $char $d $data $device $e $ec $ecode $es
$estack $et $etrap $extract $f $find $fn $fnumber $g $get $h $horolog $i $increment $io $j
$job $justify $k $key $l $lb $ld $length $lf $lg $li $list $listbuild $listdata $listfind
$listget $listlength $listsame $ll $ls $na $name $o $order $p $piece $principal $q $ql
$qlength $qs $qsubscript $query $quit $r $random $re $reference $reverse $s $select $st
$stack $storage $sy $system $t $test $text $tl $tlevel $tr $translate $v $view $x $y $za
$zabs $zarccos $zarcsin $zarctan $zb $zbitand $zbitcat $zbitcount $zbitextract $zbitfind
$zbitget $zbitlen $zbitnot $zbitor $zbitrot $zbitset $zbitstr $zbitxor $zboolean $zc $zchild
$zconvert $zcos $zcot $zcrc $zcsc $zcvt $zd $zdate $zdateh $zdh $zdll $ze $zeof $zerror
$zexp $zguid $zh $zhorolog $zla $zlascii $zlc $zlcase $zlchar $zln $zlog $zlower $zn $zname
$znspace $zparent $zpcrem $zpcrematch $zpcrer $zpcrereplace $zpcres $zpcresearch $zpi $zpos
$zpower $zqa $zqascii $zqc $zqchar $zquote $zr $zreference $zsec $zsin $zsqr $zt $ztan $zth
$ztimeh $ztimestamp $ztimezone $ztrap $zts $ztz $zucase $zupper $zv $zversion $zwa $zwascii
$zwc $zwchar

^$g ^$global ^$j ^$job ^$l ^$lock ^$r ^$routine
)";

// Keywords of the Caché dialect highlighters.
constexpr std::string_view kCacheWords = R"(
b break c catch close continue d do e else elseif f for g goto h halt hang i if j job k kill
kvalue l lock m merge n new o open p print q quit r read ret return s set tc tcommit throw
tro trollback try ts tstart u use v view w while write x xecute zb zbreak zi zinsert zk
zkill zload zn znew znspace zp zprint zq zquit zr zremove zs zsave zsync zt ztrap zw zwrite
zzdump

$a $ascii $bit $bitcount $bitfind $bitlogic $c $case $char $classmethod $classname $compile
$d $data $decimal $device $double $e $ec $ecode $es $estack $et $etrap $extract $f $factor
$find $fn $fnumber $g $get $h $halt $horolog $i $increment $inumber $io $isobject
$isvaliddouble $isvalidnum $j $job $justify $k $key $l $lb $ld $length $lf $lfs $lg $li
$list $listbuild $listdata $listfind $listfromstring $listget $listlength $listnext
$listsame $listtostring $listupdate $listvalid $ll $locate $ls $lts $lu $lv $match $method
$n $na $name $nc $nconvert $next $normalize $num $number $o $order $p $parameter $piece
$prefetchoff $prefetchon $principal $property $q $ql $qlength $qs $qsubscript $query $quit
$r $random $re $reference $replace $reverse $roles $s $sc $sconvert $select $seq $sequence
$sortbegin $sortend $st $stack $storage $system $t $test $text $this $throwobj $tl $tlevel
$tr $translate $username $v $view $wa $wascii $wc $wchar $we $wextract $wf $wfind $wiswide
$wl $wlength $wreverse $x $y $za $zabs $zarccos $zarcsin $zarctan $zb $zbitand $zbitcount
$zbitfind $zbitget $zbitlen $zbitnot $zbitor $zbitset $zbitstr $zbitxor $zboolean $zc
$zchild $zconvert $zcos $zcot $zcrc $zcsc $zcvt $zcyc $zd $zda $zdascii $zdate $zdateh
$zdatetime $zdatetimeh $zdc $zdchar $zdh $ze $zeof $zeos $zerror $zexp $zf $zh $zhex
$zhorolog $zincrement $zio $ziswide $zjob $zla $zlascii $zlc $zlchar $zln $zlog $zmode $zn
$zname $znext $znspace $zo $zorder $zp $zparent $zpi $zpos $zposition $zpower $zprevious
$zqa $zqascii $zqc $zqchar $zr $zreference $zs $zse $zsearch $zsec $zseek $zsin $zsort $zsqr
$zstorage $zstrip $zt $ztan $ztime $ztimeh $ztimestamp $ztimezone $ztrap $zts $ztz $zu
$zutil $zv $zversion $zwa $zwascii $zwbpack $zwbunpack $zwc $zwchar $zwpack $zwunpack
$zzenkaku

^$g ^$global ^$j ^$job ^$l ^$lock ^$r ^$routine
)";

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

}  // namespace

TMumpsKeywordTable::TMumpsKeywordTable(std::string_view words) {
  std::size_t i = 0;
  while (i < words.size()) {
    while (i < words.size() && IsSpace(words[i])) ++i;
    std::size_t j = i;
    while (j < words.size() && !IsSpace(words[j])) ++j;
    if (j > i) Insert(words.substr(i, j - i));
    i = j;
  }
}

const TMumpsKeywordTable& TMumpsKeywordTable::Mumps() {
  static const TMumpsKeywordTable table(kMumpsWords);
  return table;
}

const TMumpsKeywordTable& TMumpsKeywordTable::Cache() {
  static const TMumpsKeywordTable table(kCacheWords);
  return table;
}

std::size_t TMumpsKeywordTable::SlotOf(std::uint64_t lo, std::uint64_t hi, std::size_t length) {
  std::uint64_t h = lo * 0x9E3779B97F4A7C15ull;
  h ^= (hi + length) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 31;
  h *= 0x94D049BB133111EBull;
  return static_cast<std::size_t>(h >> 54) & (kSlots - 1);
}

bool TMumpsKeywordTable::Match(const char* p, const char* end, std::size_t& wordLength) const {
  std::uint64_t lo = 0, hi = 0;
  std::size_t n = 0;
  for (const char* q = p; q < end; ++q, ++n) {
    const std::uint64_t f = kFold[static_cast<unsigned char>(*q)];
    if (f == 0) break;
    if (n < 8)
      lo |= f << (8 * n);
    else if (n < 16)
      hi |= f << (8 * (n - 8));
  }
  wordLength = n;
  if (n == 0 || n > kMaxWord) return false;
  for (std::size_t i = SlotOf(lo, hi, n);; i = (i + 1) & (kSlots - 1)) {
    const Slot& slot = FSlots[i];
    if (slot.length == 0) return false;
    if (slot.length == n && slot.lo == lo && slot.hi == hi) return true;
  }
}

std::size_t TMumpsKeywordTable::WordLength(const char* p, const char* end) {
  const char* q = p;
  while (q < end && kFold[static_cast<unsigned char>(*q)] != 0) ++q;
  return static_cast<std::size_t>(q - p);
}

bool TMumpsKeywordTable::IsKeyword(std::string_view word) const {
  std::size_t length = 0;
  const bool keyword = Match(word.data(), word.data() + word.size(), length);
  return keyword && length == word.size();
}

void TMumpsKeywordTable::Insert(std::string_view word) {
  if (word.empty() || word.size() > kMaxWord) return;
  std::uint64_t lo = 0, hi = 0;
  for (std::size_t n = 0; n < word.size(); ++n) {
    const std::uint64_t f = kFold[static_cast<unsigned char>(word[n])];
    if (f == 0) return;  // not a word the scanner could ever compare
    if (n < 8)
      lo |= f << (8 * n);
    else
      hi |= f << (8 * (n - 8));
  }
  for (const std::string& known : FWords)
    if (known == word) return;
  if (FWords.size() >= kSlots / 2) return;  // keeps probing short and always terminating
  FWords.emplace_back(word);
  for (std::size_t i = SlotOf(lo, hi, word.size());; i = (i + 1) & (kSlots - 1)) {
    Slot& slot = FSlots[i];
    if (slot.length == word.size() && slot.lo == lo && slot.hi == hi) return;  // same folded word
    if (slot.length == 0) {
      slot.lo = lo;
      slot.hi = hi;
      slot.length = static_cast<std::uint8_t>(word.size());
      return;
    }
  }
}

}  // namespace orvane::highlight
