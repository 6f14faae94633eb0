-- Retention: messages live message_retention_hours (72); expired invites, old failed joins and
-- pairings older than a day go too. The local gateway runs this periodically; on a hosted
-- project a pg_cron schedule does, when the extension is installed.

create or replace function qm_private.run_retention()
returns bigint
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  cutoff text collate "C" := qm_private.fmt_ts(now() - make_interval(hours => qm_private.setting_int('message_retention_hours')::integer));
  removed bigint;
begin
  delete from public.messages where created_at < cutoff;
  get diagnostics removed = row_count;
  delete from qm_private.invites where expires_at <= now();
  delete from qm_private.join_failures
   where at < now() - make_interval(secs => qm_private.setting_int('join_fail_window_seconds'));
  delete from qm_private.pairings where at < now() - interval '24 hours';
  return removed;
end
$$;

revoke execute on function qm_private.run_retention() from public;
grant execute on function qm_private.run_retention() to authenticator;

do $$
begin
  if exists (select 1 from pg_extension where extname = 'pg_cron') then
    perform cron.schedule('quillmere-retention', '*/10 * * * *', 'select qm_private.run_retention()');
  end if;
end
$$;

-- Let a running REST layer see the new procedures.
notify pgrst, 'reload schema';
