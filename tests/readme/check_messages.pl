#!/usr/bin/perl
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's "When something goes wrong" is the list of the messages a
# user can meet: each message it quotes is one the code can print (each
# fixed part of it stands in a string of src/), and each whole-sentence
# message the code hands to GIMP as it stands (returned, or given to an
# error or failure call) is quoted there.
#   check_messages.pl SOURCE_DIR
use strict;
use warnings;
use File::Find;

my $top = shift or die "usage: check_messages.pl SOURCE_DIR\n";
my $failures = 0;
sub fail { print "FAILED: $_[0]\n"; $failures++; }

open my $fh, '<', "$top/README.md" or die "no README.md in $top\n";
my $readme = do { local $/; <$fh> };
close $fh;
my ($section) = $readme =~ /^## When something goes wrong\n(.*?)(?=^## )/ms
    or die "FAILED: README.md has no section \"## When something goes wrong\"\n";
my @messages = $section =~ /^\| "(.+?)" \|/mg;
fail("the section quotes no message") unless @messages;

# The code's strings, adjacent literals joined as the compiler joins them.
my (@literals, @whole);
find(sub {
    return unless /\.(cpp|h)$/;
    open my $in, '<', $_ or die "$File::Find::name: $!\n";
    my $code = do { local $/; <$in> };
    close $in;
    $code =~ s{^\s*//.*$}{}mg;
    $code =~ s/"\s*\n\s*"//g;
    push @literals, $1 while $code =~ /"((?:[^"\\\n]|\\.)*)"/g;
    # A whole message: a sentence literal returned or passed last to a
    # message call, not concatenated with anything.
    while ($code =~ /(?:\breturn|\b(?:set_error|g_set_error|g_error_new|g_error_new_literal|failure|fail_with)\s*\([^;"]*?,)\s*(?:_\(\s*)?"((?:[^"\\\n]|\\.)*)"\s*\)?\s*[;,)]/g) {
        my $text = $1;
        push @whole, [$text, $File::Find::name] if $text =~ /^[A-Z'].* .*\.$/;
    }
}, "$top/src");

# The fixed parts of a message: what is left between the parts that vary
# (numbers, quoted names, signal names, the bytes of a file).
sub fixed_parts {
    my ($text, $vary) = @_;
    my @parts;
    for my $part (split $vary, $text) {
        push @parts, $part if $part =~ /[A-Za-z]{3}/;
    }
    return @parts;
}
# Whether the code's strings can make up `part`: it is one stretch of a
# string, or strings joined where one ends and the next begins.
# A format's placeholders end one stretch and begin the next.
my $corpus = "\0" . join("\0", map { s/%[-.0-9l]*[sdfuxX]/\0/gr } @literals) . "\0";
sub printable {
    my ($part, $at, $tried) = @_;
    $at //= 0;
    $tried //= {};
    return 1 if $at == length $part;
    return 0 if $tried->{$at}++;
    for (my $len = length($part) - $at; $len > 0; $len--) {
        my $piece = substr($part, $at, $len);
        $piece = "\0$piece" if $at > 0;
        $piece = "$piece\0" if $at + $len < length $part;
        return 1 if index($corpus, $piece) >= 0 && printable($part, $at + $len, $tried);
    }
    return 0;
}
# A cause that the system words (strerror: capitalised, no full stop) varies too.
my $readme_vary = qr/(?:^|(?<=[\s(]))'[^']*'|(?<=': )[A-Z][a-z]+(?: [a-z]+)*$|\b[0-9A-F]{2}(?: [0-9A-F]{2})+\b|-?[0-9][0-9,.]*|\bSIG[A-Z]+\b/;
for my $message (@messages) {
    my @missing = grep { !printable($_) } fixed_parts($message, $readme_vary);
    if (@missing) {
        fail("the README quotes \"$message\", but the strings of src/ cannot make up \"" . join('", "', @missing) . "\"");
    } else {
        print "ok: \"$message\" is one the code prints\n";
    }
}
my %seen;
for my $found (@whole) {
    my ($text, $file) = @$found;
    next if $seen{$text}++;
    my @missing = grep { index($section, $_) < 0 } fixed_parts($text, qr/%[-.0-9l]*[sdfuxX]/);
    if (@missing) {
        $file =~ s{^\Q$top\E/}{};
        fail("$file prints \"$text\", which the README's \"When something goes wrong\" does not quote");
    } else {
        print "ok: \"$text\" is in the README\n";
    }
}
print $failures ? "" : "PASS\n";
exit($failures ? 1 : 0);
