#include "app/InfoJobs.h"

namespace pendra {

JobResult CardPollJob(const JobSetup& setup, UserIo& ui, CardListing& listing) {
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    // Starting the job brought the writer up already, as the window's first
    // poll would.
    bool firstPoll = false;
    listing = PollCard(link.session(), firstPoll);
    r.sizeMbit = listing.sizeMbit;
    r.chip = listing.chip;
    r.ok = true;
  });
}

JobResult PollHeldCard(WriterLink& link, bool& firstPoll, CardListing& listing) {
  JobResult r;
  r.started = link.port().Opened();
  listing = PollCard(link.session(), firstPoll);
  r.sizeMbit = listing.sizeMbit;
  r.chip = listing.chip;
  r.ok = true;
  return link.Conclude(r);
}

}  // namespace pendra
