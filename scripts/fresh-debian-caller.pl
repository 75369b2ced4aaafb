#!/usr/bin/perl
# A caller for scripts/fresh-debian.sh, in the Perl every Debian has: starts a host's door
# command through /bin/sh with the caller's socket as descriptor 3 (as a DOOR32.SYS host hands
# it over), plays one whole 3-digit game, leaves at the menu and answers with the door's exit
# status. Everything the door sent goes to the file TRANSCRIPT.
#   fresh-debian-caller.pl COMMAND BOARD TRANSCRIPT
use strict;
use warnings;
use Socket;
use POSIX ();

my ($cmd, $board, $transcript) = @ARGV;
die "usage: fresh-debian-caller.pl COMMAND BOARD TRANSCRIPT\n" unless defined $transcript;

$^F = 255;    # the socket stays open across exec
socketpair(my $door, my $me, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die "socketpair: $!\n";
my $pid = fork() // die "fork: $!\n";
if ($pid == 0) {
  close $me;
  open(my $null, '+<', '/dev/null') or die;
  POSIX::dup2(fileno($null), 0);
  POSIX::dup2(fileno($null), 1);
  POSIX::dup2(fileno($door), 3) if fileno($door) != 3;
  exec '/bin/sh', '-c', $cmd or die "exec: $!\n";
}
close $door;

my $seen = '';
my $mark = 0;    # where the answer to the last key starts
sub save { open(my $t, '>', $transcript) or return; binmode $t; print $t $seen; close $t; }
sub fail { save(); kill 'TERM', $pid; die "caller: $_[0]\n"; }
sub pump {       # reads for up to SECONDS; false once the door has closed the line
  my ($secs) = @_;
  my $rin = '';
  vec($rin, fileno($me), 1) = 1;
  return 1 unless select(my $rout = $rin, undef, undef, $secs);
  my $n = sysread($me, my $buf, 65536);
  return 0 unless $n;
  $seen .= $buf;
  return 1;
}
sub wait_for {
  my ($text, $secs) = @_;
  my $end = time + $secs;
  while (index($seen, $text, $mark) < 0) {
    fail("no \"$text\" within $secs s") if time >= $end;
    pump(1) or fail("the line closed before \"$text\"");
  }
}
sub key {
  my ($k) = @_;
  $mark = length $seen;
  syswrite($me, $k) == length $k or fail("write: $!");
}
sub settle {     # reads until the door has been quiet for half a second
  my $n = length $seen;
  for (my $i = 0; $i < 40; ++$i) {
    pump(0.5) or return;
    return if length $seen == $n;
    $n = length $seen;
  }
}

wait_for('Press any key to continue', 60);
key(' ');
wait_for('Your Choice', 30);
key('3');
wait_for('Time Left', 30);
settle();
# Nine guesses at most; a right one ends the game sooner.
my $ended = 0;
for my $d (1 .. 9) {
  key("$d$d$d");
  settle();
  if (index($seen, 'Press a key', $mark) >= 0) { $ended = 1; last; }
}
wait_for('Press a key', 30) unless $ended;
key(' ');
wait_for('Your Choice', 30);
key('Q');
wait_for("Returning you to $board", 30);
1 while pump(5);
save();
waitpid($pid, 0);
exit($? >> 8);
