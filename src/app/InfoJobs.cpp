#include "app/InfoJobs.h"

namespace pendra {

namespace {
// One poll on the link, its answers into the job's result: neither no card
// nor no game is a failure.
void Poll(WriterLink& link, bool& firstPoll, CardListing& listing, JobResult& r) {
  listing = PollCard(link.session(), firstPoll);
  r.sizeMbit = listing.sizeMbit;
  r.chip = listing.chip;
  r.ok = true;
}
}  // namespace

JobResult CardPollJob(const JobSetup& setup, UserIo& ui, CardListing& listing) {
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    // Starting the job brought the writer up already, as the window's first
    // poll would.
    bool firstPoll = false;
    Poll(link, firstPoll, listing, r);
  });
}

JobResult PollHeldCard(WriterLink& link, bool& firstPoll, CardListing& listing) {
  JobResult r;
  r.started = link.port().Opened();
  Poll(link, firstPoll, listing, r);
  return link.Conclude(r);
}

}  // namespace pendra
